#include "playbooks/playbook_yaml.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "playbooks/playbook_tree.h"

namespace mervane_lib::playbooks {

namespace {

// A shape problem found while walking the tree.
struct ShapeError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw ShapeError{std::move(message)}; }

using Node = PlaybookTree::Node;
using Index = PlaybookTree::Index;

std::string where(const Node& node) {
  if (!node.placed) return "";
  return " at line " + std::to_string(node.line + 1) + " column " + std::to_string(node.column + 1);
}

// An alias names its anchored node again without repeating its text, so a small document can
// stand for a huge one (each of a hundred thousand aliases naming a playbook of ten thousand
// steps). The walk copies what it reads into the records, so it pays for every node and byte
// it copies from a budget ten times what the document itself holds: plenty for reuse by aliases
// in a real file, and far below what would exhaust memory.
class Budget {
public:
  static constexpr std::uint64_t kFactor = 10;
  static constexpr std::uint64_t kMinNodes = 100'000;
  static constexpr std::uint64_t kMinBytes = 1u << 20;

  Budget(std::uint64_t document_nodes, std::uint64_t document_bytes)
      : nodes_left_(std::max(kMinNodes, kFactor * document_nodes)),
        bytes_left_(std::max(kMinBytes, kFactor * document_bytes)) {}

  // Pays for one node whose text is `bytes` long.
  void take(std::size_t bytes) {
    if (nodes_left_ == 0 || bytes > bytes_left_) fail("aliases expand the document beyond ten times its size");
    --nodes_left_;
    bytes_left_ -= bytes;
  }

private:
  std::uint64_t nodes_left_;
  std::uint64_t bytes_left_;
};

// Reads the records out of the tree, paying for what it reads. A walk that only checks copies
// nothing into records, so a text that fails costs no memory for records it never gives; a walk
// that copies runs after a check passed, and pays the same.
class Walk {
public:
  Walk(const PlaybookTree& tree, Budget budget, bool copy) : tree_(tree), budget_(budget), copy_(copy) {}

  PlaybookFile file() {
    Fields top(*this, tree_.root(), "playbooks file");
    PlaybookFile file;
    file.playbooks = list_of(top.required("playbooks"), "playbooks", [&](const Node& n) { return playbook(n); });
    return file;
  }

private:
  // The values of a mapping by key, rejecting a key written twice. The tree holds only the
  // keys that are texts.
  class Fields {
  public:
    Fields(Walk& walk, const Node& map, const char* what) : tree_(walk.tree_), map_(map), what_(what) {
      if (!map.is_map()) fail(std::string(what) + ": expected a mapping" + where(map));
      walk.budget_.take(0);
      const Index repeat = first_repeat();
      const Index paid = repeat == PlaybookTree::kNone ? pairs() : repeat + 1;
      for (Index i = 0; i < paid; ++i) walk.budget_.take(key(i).size());
      if (repeat != PlaybookTree::kNone)
        fail(what_ + ": duplicate key `" + std::string(key(repeat)) + "`" + where(key_node(repeat)));
    }

    const Node* get(const char* key) const {
      for (Index i = 0; i < pairs(); ++i)
        if (this->key(i) == key) return &tree_.node(tree_.child(map_, 2 * i + 1));
      return nullptr;
    }

    const Node& required(const char* key) const {
      const Node* v = get(key);
      if (!v) fail(what_ + ": missing field `" + key + "`");
      return *v;
    }

  private:
    Index pairs() const { return map_.size / 2; }
    const Node& key_node(Index i) const { return tree_.node(tree_.child(map_, 2 * i)); }
    std::string_view key(Index i) const { return tree_.scalar(key_node(i)); }

    // The first key, in the order written, that repeats one before it.
    Index first_repeat() const {
      std::vector<Index> order(pairs());
      for (Index i = 0; i < pairs(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](Index a, Index b) {
        const std::string_view ka = key(a), kb = key(b);
        return ka != kb ? ka < kb : a < b;
      });
      Index first = PlaybookTree::kNone;
      for (std::size_t i = 1; i < order.size(); ++i)
        if (key(order[i]) == key(order[i - 1])) first = std::min(first, order[i]);
      return first;
    }

    const PlaybookTree& tree_;
    const Node& map_;
    std::string what_;
  };

  std::string text_of(const Node& node, const char* key) {
    if (!node.is_scalar()) fail(std::string("`") + key + "`: expected a string" + where(node));
    const std::string_view text = tree_.scalar(node);
    budget_.take(text.size());
    return copy_ ? std::string(text) : std::string();
  }

  std::optional<std::string> optional_text(const Fields& fields, const char* key) {
    const Node* v = fields.get(key);
    if (!v || v->is_null()) return std::nullopt;
    return text_of(*v, key);
  }

  template <typename F>
  std::vector<std::invoke_result_t<F&, const Node&>> list_of(const Node& node, const char* key, F&& item) {
    std::vector<std::invoke_result_t<F&, const Node&>> out;
    if (node.is_null()) return out;  // "key:" with nothing after it
    if (!node.is_sequence()) fail(std::string("`") + key + "`: expected a sequence" + where(node));
    budget_.take(0);
    if (copy_) out.reserve(node.size);
    for (Index i = 0; i < node.size; ++i) {
      auto value = item(tree_.node(tree_.child(node, i)));
      if (copy_) out.push_back(std::move(value));
    }
    return out;
  }

  // A plain integer of the YAML core schema (decimal, 0o octal or 0x hex) from 0 to 2^32 - 1.
  std::uint32_t event_id_of(const Node& node) {
    const std::string error = "`event_id`: expected an integer from 0 to 4294967295" + where(node);
    if (!node.is_scalar() || !node.plain_tag) fail(error);
    std::string_view s = tree_.scalar(node);
    budget_.take(s.size());
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    int base = 10;
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'o')) {
      base = s[1] == 'x' ? 16 : 8;
      s.remove_prefix(2);
    }
    if (s.empty()) fail(error);
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (ec != std::errc() || end != s.data() + s.size()) fail(error);
    return value;
  }

  MatchRule match_of(const Node& node) {
    MatchRule rule;
    if (node.is_null()) return rule;
    Fields fields(*this, node, "match");
    rule.kind = optional_text(fields, "kind");
    rule.category = optional_text(fields, "category");
    rule.fingerprint_prefix = optional_text(fields, "fingerprint_prefix");
    if (const Node* id = fields.get("event_id"); id && !id->is_null()) rule.event_id = event_id_of(*id);
    rule.provider = optional_text(fields, "provider");
    rule.level = optional_text(fields, "level");
    return rule;
  }

  Playbook playbook(const Node& node) {
    Fields fields(*this, node, "playbook");
    Playbook p;
    p.id = text_of(fields.required("id"), "id");
    p.match = match_of(fields.required("match"));
    p.title = text_of(fields.required("title"), "title");
    p.summary = text_of(fields.required("summary"), "summary");
    p.severity = text_of(fields.required("severity"), "severity");
    p.steps = list_of(fields.required("steps"), "steps", [&](const Node& n) { return text_of(n, "steps"); });
    return p;
  }

  const PlaybookTree& tree_;
  Budget budget_;
  bool copy_;
};

}  // namespace

Result<PlaybookFile> parse_playbooks_yaml(std::string_view text) {
  auto tree = read_playbook_tree(text);
  if (!tree) return std::move(tree).error().context("parse playbooks yaml");
  try {
    const Budget budget(tree->nodes_read(), text.size());
    Walk(*tree, budget, false).file();
    return Walk(*tree, budget, true).file();
  } catch (const ShapeError& e) {
    return Error(e.message).context("parse playbooks yaml");
  } catch (const std::exception& e) {
    // Running out of memory on the way.
    return Error(e.what()).context("parse playbooks yaml");
  }
}

}  // namespace mervane_lib::playbooks

#include "playbooks/playbook_yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace mervane_lib::playbooks {

namespace {

// A shape problem found while walking the node tree.
struct ShapeError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw ShapeError{std::move(message)}; }

// A node of the document as the parser reported it. An alias is the node it names again, not
// a copy of it, so a tree costs what its text holds whatever its aliases stand for.
struct TreeNode {
  enum class Kind { null, scalar, sequence, map };
  Kind kind = Kind::null;
  YAML::Mark mark;
  std::string tag;
  std::string scalar;
  // A sequence's items, or a mapping's keys and values in turn.
  std::vector<const TreeNode*> children;

  bool is_null() const { return kind == Kind::null; }
  bool is_scalar() const { return kind == Kind::scalar; }
  bool is_sequence() const { return kind == Kind::sequence; }
  bool is_map() const { return kind == Kind::map; }
};

std::string where(const TreeNode& node) {
  if (node.mark.is_null()) return "";
  return " at line " + std::to_string(node.mark.line + 1) + " column " + std::to_string(node.mark.column + 1);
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

// Builds the documents of a text from the parser's events, in the one parse. It counts the
// nodes as written, each alias as one. A text holds at most a few nodes per byte (an empty
// value is written with a byte or two); the parser can be driven past that by some malformed
// texts (one starting with ",") into making empty nodes without end, so the build stops there.
class TreeBuilder : public YAML::EventHandler {
public:
  static constexpr std::uint64_t kNodesPerByte = 4;
  static constexpr std::uint64_t kSlack = 64;

  explicit TreeBuilder(std::size_t text_bytes) : limit_(kNodesPerByte * text_bytes + kSlack) {}

  std::uint64_t nodes = 0;
  std::vector<const TreeNode*> documents;

  void OnDocumentStart(const YAML::Mark&) override {
    open_.clear();
    root_ = nullptr;
  }
  void OnDocumentEnd() override { documents.push_back(root_ ? root_ : &make(TreeNode::Kind::null, YAML::Mark())); }
  void OnNull(const YAML::Mark& mark, YAML::anchor_t anchor) override {
    place(named(make(TreeNode::Kind::null, mark), anchor));
  }
  void OnAlias(const YAML::Mark&, YAML::anchor_t anchor) override {
    count();
    place(*anchors_.at(anchor));  // the parser has already refused an alias of no anchor
  }
  void OnScalar(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                const std::string& value) override {
    TreeNode& node = make(TreeNode::Kind::scalar, mark);
    node.tag = tag;
    node.scalar = value;
    place(named(node, anchor));
  }
  void OnSequenceStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                       YAML::EmitterStyle::value) override {
    open(TreeNode::Kind::sequence, mark, tag, anchor);
  }
  void OnSequenceEnd() override { close(); }
  void OnMapStart(const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor,
                  YAML::EmitterStyle::value) override {
    open(TreeNode::Kind::map, mark, tag, anchor);
  }
  void OnMapEnd() override { close(); }

private:
  void count() {
    if (++nodes > limit_) fail("the parser reads more nodes than the text can hold");
  }
  TreeNode& make(TreeNode::Kind kind, const YAML::Mark& mark) {
    TreeNode& node = arena_.emplace_back();
    node.kind = kind;
    node.mark = mark;
    return node;
  }
  TreeNode& named(TreeNode& node, YAML::anchor_t anchor) {
    count();
    if (anchor != YAML::NullAnchor) anchors_[anchor] = &node;
    return node;
  }
  // A finished node goes into the collection it is in, or becomes the document.
  void place(const TreeNode& node) {
    if (open_.empty()) root_ = &node;
    else open_.back()->children.push_back(&node);
  }
  // A collection is placed when it starts, so that an alias inside it can name it.
  void open(TreeNode::Kind kind, const YAML::Mark& mark, const std::string& tag, YAML::anchor_t anchor) {
    TreeNode& node = named(make(kind, mark), anchor);
    node.tag = tag;
    place(node);
    open_.push_back(&node);
  }
  void close() {
    if (!open_.empty()) open_.pop_back();
  }

  std::uint64_t limit_;
  std::deque<TreeNode> arena_;  // nodes keep their addresses as more are made
  std::unordered_map<YAML::anchor_t, const TreeNode*> anchors_;
  std::vector<TreeNode*> open_;
  const TreeNode* root_ = nullptr;
};

// Reads the records out of the node tree, paying for what it copies.
class Walk {
public:
  explicit Walk(Budget budget) : budget_(budget) {}

  PlaybookFile file(const TreeNode& document) {
    Fields top(*this, document, "playbooks file");
    PlaybookFile file;
    file.playbooks = list_of(top.required("playbooks"), "playbooks", [&](const TreeNode& n) { return playbook(n); });
    return file;
  }

private:
  // The values of a mapping by key, rejecting a key written twice.
  class Fields {
  public:
    Fields(Walk& walk, const TreeNode& map, const char* what) : what_(what) {
      if (!map.is_map()) fail(std::string(what) + ": expected a mapping" + where(map));
      walk.budget_.take(0);
      std::set<std::string_view> seen;
      for (std::size_t i = 0; i + 1 < map.children.size(); i += 2) {
        const TreeNode& key = *map.children[i];
        if (!key.is_scalar()) continue;
        walk.budget_.take(key.scalar.size());
        if (!seen.insert(key.scalar).second) fail(what_ + ": duplicate key `" + key.scalar + "`" + where(key));
        entries_.emplace_back(key.scalar, map.children[i + 1]);
      }
    }

    const TreeNode* get(const char* key) const {
      for (const auto& [k, v] : entries_)
        if (k == key) return v;
      return nullptr;
    }

    const TreeNode& required(const char* key) const {
      const TreeNode* v = get(key);
      if (!v) fail(what_ + ": missing field `" + key + "`");
      return *v;
    }

  private:
    std::string what_;
    std::vector<std::pair<std::string_view, const TreeNode*>> entries_;
  };

  std::string text_of(const TreeNode& node, const char* key) {
    if (!node.is_scalar()) fail(std::string("`") + key + "`: expected a string" + where(node));
    budget_.take(node.scalar.size());
    return node.scalar;
  }

  std::optional<std::string> optional_text(const Fields& fields, const char* key) {
    const TreeNode* v = fields.get(key);
    if (!v || v->is_null()) return std::nullopt;
    return text_of(*v, key);
  }

  template <typename F>
  std::vector<std::invoke_result_t<F&, const TreeNode&>> list_of(const TreeNode& node, const char* key, F&& item) {
    std::vector<std::invoke_result_t<F&, const TreeNode&>> out;
    if (node.is_null()) return out;  // "key:" with nothing after it
    if (!node.is_sequence()) fail(std::string("`") + key + "`: expected a sequence" + where(node));
    budget_.take(0);
    out.reserve(node.children.size());
    for (const TreeNode* element : node.children) out.push_back(item(*element));
    return out;
  }

  // A plain integer of the YAML core schema (decimal, 0o octal or 0x hex) from 0 to 2^32 - 1.
  std::uint32_t event_id_of(const TreeNode& node) {
    const std::string error = "`event_id`: expected an integer from 0 to 4294967295" + where(node);
    if (!node.is_scalar() || node.tag != "?") fail(error);
    budget_.take(node.scalar.size());
    std::string_view s = node.scalar;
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

  MatchRule match_of(const TreeNode& node) {
    MatchRule rule;
    if (node.is_null()) return rule;
    Fields fields(*this, node, "match");
    rule.kind = optional_text(fields, "kind");
    rule.category = optional_text(fields, "category");
    rule.fingerprint_prefix = optional_text(fields, "fingerprint_prefix");
    if (const TreeNode* id = fields.get("event_id"); id && !id->is_null()) rule.event_id = event_id_of(*id);
    rule.provider = optional_text(fields, "provider");
    rule.level = optional_text(fields, "level");
    return rule;
  }

  Playbook playbook(const TreeNode& node) {
    Fields fields(*this, node, "playbook");
    Playbook p;
    p.id = text_of(fields.required("id"), "id");
    p.match = match_of(fields.required("match"));
    p.title = text_of(fields.required("title"), "title");
    p.summary = text_of(fields.required("summary"), "summary");
    p.severity = text_of(fields.required("severity"), "severity");
    p.steps = list_of(fields.required("steps"), "steps", [&](const TreeNode& n) { return text_of(n, "steps"); });
    return p;
  }

  Budget budget_;
};

}  // namespace

Result<PlaybookFile> parse_playbooks_yaml(std::string_view text) {
  try {
    std::istringstream in{std::string(text)};
    YAML::Parser parser(in);
    TreeBuilder tree(text.size());
    while (parser.HandleNextDocument(tree)) {
    }
    if (tree.documents.empty()) return Error("the text holds no YAML document").context("parse playbooks yaml");
    if (tree.documents.size() > 1) return Error("the text holds more than one YAML document").context("parse playbooks yaml");
    return Walk(Budget(tree.nodes, text.size())).file(*tree.documents.front());
  } catch (const ShapeError& e) {
    return Error(e.message).context("parse playbooks yaml");
  } catch (const std::exception& e) {
    // The YAML library's own errors, and running out of memory on the way.
    return Error(e.what()).context("parse playbooks yaml");
  }
}

}  // namespace mervane_lib::playbooks

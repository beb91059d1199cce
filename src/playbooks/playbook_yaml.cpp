#include "playbooks/playbook_yaml.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace mervane_lib::playbooks {

namespace {

// A shape problem found while walking the node tree.
struct ShapeError {
  std::string message;
};

[[noreturn]] void fail(std::string message) { throw ShapeError{std::move(message)}; }

std::string where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return " at line " + std::to_string(mark.line + 1) + " column " + std::to_string(mark.column + 1);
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

// Counts the nodes of a document as written, each alias as one. A text holds at most a few
// nodes per byte (an empty value is written with a byte or two); the parser can be driven past
// that by some malformed texts (one starting with ",") into making empty nodes without end, so
// the count stops there, before anything builds a tree of them.
class NodeCounter : public YAML::EventHandler {
public:
  static constexpr std::uint64_t kNodesPerByte = 4;
  static constexpr std::uint64_t kSlack = 64;

  explicit NodeCounter(std::size_t text_bytes) : limit_(kNodesPerByte * text_bytes + kSlack) {}

  std::uint64_t nodes = 0;

  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override { count(); }
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { count(); }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override { count(); }
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    count();
  }
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {
    count();
  }
  void OnMapEnd() override {}

private:
  void count() {
    if (++nodes > limit_) fail("the parser reads more nodes than the text can hold");
  }

  std::uint64_t limit_;
};

// The budget of a text, from a counting pass that also stops a parser running away before the
// tree is built.
Budget budget_for(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  NodeCounter counter(text.size());
  while (parser.HandleNextDocument(counter)) {
  }
  return Budget(counter.nodes, text.size());
}

// Reads the records out of the node tree, paying for what it copies.
class Walk {
public:
  explicit Walk(Budget budget) : budget_(budget) {}

  PlaybookFile file(const YAML::Node& document) {
    Fields top(*this, document, "playbooks file");
    PlaybookFile file;
    file.playbooks = list_of(top.required("playbooks"), "playbooks", [&](const YAML::Node& n) { return playbook(n); });
    return file;
  }

private:
  // The values of a mapping by key, rejecting a key written twice.
  class Fields {
  public:
    Fields(Walk& walk, const YAML::Node& map, const char* what) : what_(what) {
      if (!map.IsMap()) fail(std::string(what) + ": expected a mapping" + where(map));
      walk.budget_.take(0);
      std::set<std::string> seen;
      for (const auto& kv : map) {
        if (!kv.first.IsScalar()) continue;
        const std::string& key = kv.first.Scalar();
        walk.budget_.take(key.size());
        if (!seen.insert(key).second) fail(what_ + ": duplicate key `" + key + "`" + where(kv.first));
        entries_.emplace_back(key, kv.second);
      }
    }

    std::optional<YAML::Node> get(const char* key) const {
      for (const auto& [k, v] : entries_)
        if (k == key) return v;
      return std::nullopt;
    }

    YAML::Node required(const char* key) const {
      auto v = get(key);
      if (!v) fail(what_ + ": missing field `" + key + "`");
      return *v;
    }

  private:
    std::string what_;
    std::vector<std::pair<std::string, YAML::Node>> entries_;
  };

  std::string text_of(const YAML::Node& node, const char* key) {
    if (!node.IsScalar()) fail(std::string("`") + key + "`: expected a string" + where(node));
    budget_.take(node.Scalar().size());
    return node.Scalar();
  }

  std::optional<std::string> optional_text(const Fields& fields, const char* key) {
    auto v = fields.get(key);
    if (!v || v->IsNull()) return std::nullopt;
    return text_of(*v, key);
  }

  template <typename F>
  std::vector<std::invoke_result_t<F&, const YAML::Node&>> list_of(const YAML::Node& node, const char* key, F&& item) {
    std::vector<std::invoke_result_t<F&, const YAML::Node&>> out;
    if (node.IsNull()) return out;  // "key:" with nothing after it
    if (!node.IsSequence()) fail(std::string("`") + key + "`: expected a sequence" + where(node));
    budget_.take(0);
    out.reserve(node.size());
    for (const auto& element : node) out.push_back(item(element));
    return out;
  }

  // A plain integer of the YAML core schema (decimal, 0o octal or 0x hex) from 0 to 2^32 - 1.
  std::uint32_t event_id_of(const YAML::Node& node) {
    const std::string error = "`event_id`: expected an integer from 0 to 4294967295" + where(node);
    if (!node.IsScalar() || node.Tag() != "?") fail(error);
    budget_.take(node.Scalar().size());
    std::string_view s = node.Scalar();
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

  MatchRule match_of(const YAML::Node& node) {
    MatchRule rule;
    if (node.IsNull()) return rule;
    Fields fields(*this, node, "match");
    rule.kind = optional_text(fields, "kind");
    rule.category = optional_text(fields, "category");
    rule.fingerprint_prefix = optional_text(fields, "fingerprint_prefix");
    if (auto id = fields.get("event_id"); id && !id->IsNull()) rule.event_id = event_id_of(*id);
    rule.provider = optional_text(fields, "provider");
    rule.level = optional_text(fields, "level");
    return rule;
  }

  Playbook playbook(const YAML::Node& node) {
    Fields fields(*this, node, "playbook");
    Playbook p;
    p.id = text_of(fields.required("id"), "id");
    p.match = match_of(fields.required("match"));
    p.title = text_of(fields.required("title"), "title");
    p.summary = text_of(fields.required("summary"), "summary");
    p.severity = text_of(fields.required("severity"), "severity");
    p.steps = list_of(fields.required("steps"), "steps", [&](const YAML::Node& n) { return text_of(n, "steps"); });
    return p;
  }

  Budget budget_;
};

}  // namespace

Result<PlaybookFile> parse_playbooks_yaml(std::string_view text) {
  try {
    const std::string owned(text);
    Budget budget = budget_for(owned);
    // Aliases stay shared nodes in the tree; only the walk's copies expand them.
    std::vector<YAML::Node> documents = YAML::LoadAll(owned);
    if (documents.empty()) return Error("the text holds no YAML document").context("parse playbooks yaml");
    if (documents.size() > 1) return Error("the text holds more than one YAML document").context("parse playbooks yaml");
    return Walk(budget).file(documents.front());
  } catch (const ShapeError& e) {
    return Error(e.message).context("parse playbooks yaml");
  } catch (const std::exception& e) {
    // The YAML library's own errors, and running out of memory on the way.
    return Error(e.what()).context("parse playbooks yaml");
  }
}

}  // namespace mervane_lib::playbooks

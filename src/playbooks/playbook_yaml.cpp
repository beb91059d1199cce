#include "playbooks/playbook_yaml.h"

#include <yaml-cpp/yaml.h>

#include <charconv>
#include <set>
#include <string>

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

// The values of a mapping by key, rejecting a key written twice.
class Fields {
public:
  Fields(const YAML::Node& map, const char* what) {
    if (!map.IsMap()) fail(std::string(what) + ": expected a mapping" + where(map));
    std::set<std::string> seen;
    for (const auto& kv : map) {
      if (!kv.first.IsScalar()) continue;
      const std::string& key = kv.first.Scalar();
      if (!seen.insert(key).second) fail(std::string(what) + ": duplicate key `" + key + "`" + where(kv.first));
      entries_.emplace_back(key, kv.second);
    }
    what_ = what;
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
  return node.Scalar();
}

std::optional<std::string> optional_text(const Fields& fields, const char* key) {
  auto v = fields.get(key);
  if (!v || v->IsNull()) return std::nullopt;
  return text_of(*v, key);
}

template <typename F>
auto list_of(const YAML::Node& node, const char* key, F&& item) {
  std::vector<decltype(item(node))> out;
  if (node.IsNull()) return out;  // "key:" with nothing after it
  if (!node.IsSequence()) fail(std::string("`") + key + "`: expected a sequence" + where(node));
  out.reserve(node.size());
  for (const auto& element : node) out.push_back(item(element));
  return out;
}

// A plain integer of the YAML core schema (decimal, 0o octal or 0x hex) from 0 to 2^32 - 1.
std::uint32_t event_id_of(const YAML::Node& node) {
  const std::string error = "`event_id`: expected an integer from 0 to 4294967295" + where(node);
  if (!node.IsScalar() || node.Tag() != "?") fail(error);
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
  Fields fields(node, "match");
  rule.kind = optional_text(fields, "kind");
  rule.category = optional_text(fields, "category");
  rule.fingerprint_prefix = optional_text(fields, "fingerprint_prefix");
  if (auto id = fields.get("event_id"); id && !id->IsNull()) rule.event_id = event_id_of(*id);
  rule.provider = optional_text(fields, "provider");
  rule.level = optional_text(fields, "level");
  return rule;
}

Playbook playbook_of(const YAML::Node& node) {
  Fields fields(node, "playbook");
  Playbook p;
  p.id = text_of(fields.required("id"), "id");
  p.match = match_of(fields.required("match"));
  p.title = text_of(fields.required("title"), "title");
  p.summary = text_of(fields.required("summary"), "summary");
  p.severity = text_of(fields.required("severity"), "severity");
  p.steps = list_of(fields.required("steps"), "steps", [](const YAML::Node& n) { return text_of(n, "steps"); });
  return p;
}

}  // namespace

Result<PlaybookFile> parse_playbooks_yaml(std::string_view text) {
  try {
    // Aliases stay shared nodes in the tree, and the walk below only descends where a
    // playbook has structure, so an alias-heavy document costs no more than its own text.
    std::vector<YAML::Node> documents = YAML::LoadAll(std::string(text));
    if (documents.empty()) return Error("the text holds no YAML document").context("parse playbooks yaml");
    if (documents.size() > 1) return Error("the text holds more than one YAML document").context("parse playbooks yaml");
    Fields top(documents.front(), "playbooks file");
    PlaybookFile file;
    file.playbooks = list_of(top.required("playbooks"), "playbooks", playbook_of);
    return file;
  } catch (const ShapeError& e) {
    return Error(e.message).context("parse playbooks yaml");
  } catch (const YAML::Exception& e) {
    return Error(e.what()).context("parse playbooks yaml");
  }
}

}  // namespace mervane_lib::playbooks

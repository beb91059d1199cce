#include "playbooks/loader.h"

#include "base/utf8.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "platform/files.h"
#include "playbooks/builtin.h"
#include "playbooks/playbook_yaml.h"
#include "settings/paths.h"

namespace mervane_lib::playbooks {

namespace {

constexpr std::string_view kTarget = "mervane_lib::playbooks";

// Far beyond any real playbooks file (the built-in one is about 14 kB), and small enough that
// parsing it stays quick.
constexpr std::uint64_t kMaxFileBytes = 8u << 20;

Result<std::string> read_text_file(const std::string& path) {
  auto text = platform::read_whole_file(path, kMaxFileBytes);
  if (!text) return std::move(text).error();
  if (!is_valid_utf8(*text)) return Error("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<std::vector<Playbook>> load_playbooks_from(const std::string& data_dir) {
  const std::string file = join_path(data_dir, "playbooks.yaml");
  if (platform::path_kind(file) == platform::PathKind::Missing) return builtin_playbook_records();
  auto text = read_text_file(file);
  if (!text) return std::move(text).error().context("read external playbooks");
  // Most data directories hold the file as it was seeded: its records are known without
  // parsing, which would be most of a short command's work.
  if (*text == BUILTIN_PLAYBOOKS_YAML) return builtin_playbook_records();
  auto parsed = parse_playbooks_yaml(*text);
  if (!parsed) return std::move(parsed).error();
  return std::move(parsed->playbooks);
}

std::vector<Playbook> load_playbooks() {
  auto list = load_playbooks_from(data_dir());
  if (!list) {
    logging::log_format(logging::Level::Error, kTarget, "failed to load playbooks: {}", list.error().outermost());
    return {};
  }
  return std::move(*list);
}

const std::vector<Playbook>& process_playbooks() {
  // Never destroyed: consumers may hold references until the process ends.
  static const std::vector<Playbook>* const list = new std::vector<Playbook>(load_playbooks());
  return *list;
}

}  // namespace mervane_lib::playbooks

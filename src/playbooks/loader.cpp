#include "playbooks/loader.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/utf8.h"
#include "playbooks/builtin.h"
#include "playbooks/playbook_yaml.h"

namespace mervane_lib::playbooks {

namespace {

// Far beyond any real playbooks file (the built-in one is about 14 kB), and small enough that
// parsing it stays quick.
constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return Error("is a directory");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return Error(ec.message());
  if (size > kMaxFileBytes) return Error("file too large");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("cannot open file");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error("read failed");
  if (!is_valid_utf8(text)) return Error("stream did not contain valid UTF-8");
  return text;
}

}  // namespace

Result<std::vector<Playbook>> load_playbooks_from(const std::filesystem::path& data_dir) {
  const std::filesystem::path file = data_dir / "playbooks.yaml";
  std::error_code ec;
  auto status = std::filesystem::status(file, ec);
  Result<PlaybookFile> parsed = Error("not parsed");
  if (!ec && std::filesystem::exists(status)) {
    auto text = read_text_file(file);
    if (!text) return std::move(text).error().context("read external playbooks");
    parsed = parse_playbooks_yaml(*text);
  } else {
    parsed = parse_playbooks_yaml(BUILTIN_PLAYBOOKS_YAML);
  }
  if (!parsed) return std::move(parsed).error();
  return std::move(parsed->playbooks);
}

}  // namespace mervane_lib::playbooks

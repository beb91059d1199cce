#include "platform/file_ops.h"

namespace mervane_lib::platform {

Result<std::string> read_file_to_string(const std::string& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file.ok()) return std::move(file).error();
  std::string text;
  char buffer[65536];
  for (;;) {
    auto n = file->read(buffer, sizeof buffer);
    if (!n.ok()) return std::move(n).error();
    if (*n == 0) break;
    text.append(buffer, *n);
  }
  return text;
}

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  const std::string temporary = path + ".tmp";
  (void)remove_file(temporary);
  {
    auto file = AppendFile::open(temporary);
    if (!file.ok()) return std::move(file).error();
    if (Status written = file->write_all(bytes); !written) {
      (void)remove_file(temporary);
      return written;
    }
  }
  Status replaced = replace_file(temporary, path);
  if (!replaced) (void)remove_file(temporary);
  return replaced;
}

}  // namespace mervane_lib::platform

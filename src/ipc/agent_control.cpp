#include "ipc/agent_control.h"

#include "base/integer_parse.h"
#include "base/utf8.h"
#include "base/text.h"
#include "logging/log.h"
#include "platform/file_ops.h"
#include "platform/tray_process.h"
#include "settings/paths.h"

namespace mervane_lib::ipc {

namespace {

constexpr std::string_view kTarget = "mervane_lib::ipc";

}  // namespace

std::optional<std::uint32_t> parse_agent_pid(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  auto pid = parse_u32(trim_whitespace(text));
  if (!pid) return std::nullopt;
  return *pid;
}

std::optional<std::uint32_t> read_agent_pid() {
  auto text = platform::read_whole_file(join_path(data_dir(), kPidFileName));
  if (!text.ok()) return std::nullopt;
  return parse_agent_pid(*text);
}

bool is_agent_running() {
  const auto pid = read_agent_pid();
  return pid && platform::is_tray_process(*pid);
}

Status write_control_command(const ControlCommand& command) {
  logging::info(kTarget, "writing CLI control command", {{"action", command.action}});
  const std::string dir = data_dir();
  if (Status made = platform::create_directories(dir); !made) return made;
  // The file is this program's own: a link or a FIFO left at its name is replaced, since writing
  // through it could overwrite the store or wait for ever.
  return platform::write_whole_file(join_path(dir, kControlFileName), command.to_json(),
                                   platform::WholeFileWrite::ReplaceEntry);
}

}  // namespace mervane_lib::ipc

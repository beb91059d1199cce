#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mervane_lib::cli {

// The word lists that some positionals accept, matched exactly.
enum class OnOff { On, Off };
enum class NotifyKind { Critical, Warning };

struct SetKeyArgs {
  std::optional<std::string> key;
  bool from_stdin = false;  // --stdin ("stdin" itself is a macro in some C libraries)
};
struct JsonFlag {
  bool json = false;
};
struct StartArgs {
  bool autostart = false;
};
struct PathArg {
  std::string path;
};
struct NameArg {
  std::string name;
};
struct UrlArg {
  std::string url;
};
struct LatencyAddArgs {
  std::string url;
  std::optional<std::string> label;
};
struct LatencyRenameArgs {
  std::string url;
  std::string label;
};
struct ConfigGetArgs {
  std::optional<std::string> key;
};
struct ConfigSetArgs {
  std::string key;
  std::string value;
};
struct OnOffArg {
  OnOff state = OnOff::On;
};
struct NotifyArgs {
  NotifyKind kind = NotifyKind::Critical;
  OnOff state = OnOff::On;
};
struct NumArg {
  std::uint64_t value = 0;
};
struct OpenArgs {
  std::optional<std::string> view;
};
struct WatchArgs {
  std::optional<std::uint64_t> interval;
  bool json = false;
};
struct TimelineArgs {
  std::int64_t hours = 24;
  bool json = false;
};
struct ExportArgs {
  std::optional<std::string> out;
};
struct IssuesListArgs {
  bool all = false;
  std::optional<std::string> group;
  std::optional<std::string> severity;
  bool json = false;
};
struct IdArg {
  std::string id;
};
struct IdJsonArgs {
  std::string id;
  bool json = false;
};
struct MarkSeenArgs {
  std::optional<std::string> group;
  std::optional<std::string> log;
};
struct KeyArg {
  std::string key;
};

}  // namespace mervane_lib::cli

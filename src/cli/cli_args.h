/*
 * Every record has a static arguments() returning a tuple of ArgField values, each made by field()
 * from a member pointer and a spec. field() derives two spec settings from the member's C++ type:
 * value_kind_of maps it to a ValueKind, and whether the argument is required follows from it being
 * a bool, an optional or having default text. OnOff and NotifyKind are the enum types this mapping
 * knows.
 */
#pragma once

// The argument records that reach the handlers. Each record lists its fields once, with the
// argument each is parsed from; the command tree and the reading back are made from that list.

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

#include "base/optional_traits.h"
#include "cli/parser/command_spec.h"

namespace mervane_lib::cli {

// The word lists that some positionals accept, matched exactly; the words are the parser's
// possible values of the matching ValueKind, in the order of the enumerators.
enum class OnOff { On, Off };
enum class NotifyKind { Critical, Warning };

// One field of an argument record and the argument it is read from.
template <typename Record, typename T>
struct ArgField {
  // Pointer to the member of Record that this argument's value belongs in.
  T Record::*member;
  ArgSpec spec;
};

template <typename T>
constexpr ValueKind value_kind_of() {
  // std::optional is unwrapped, so std::optional<std::uint64_t> gives U64; any type not listed,
  // std::string and bool included, gives Text.
  if constexpr (is_optional<T>::value) return value_kind_of<typename T::value_type>();
  else if constexpr (std::is_same_v<T, std::uint64_t>) return ValueKind::U64;
  else if constexpr (std::is_same_v<T, std::int64_t>) return ValueKind::I64;
  else if constexpr (std::is_same_v<T, OnOff>) return ValueKind::OnOff;
  else if constexpr (std::is_same_v<T, NotifyKind>) return ValueKind::NotifyKind;
  else return ValueKind::Text;
}

// The field's type decides how the parser checks the value and whether it must be given: a
// field that is neither optional nor a flag nor defaulted is required.
template <typename Record, typename T>
ArgField<Record, T> field(T Record::*member, ArgSpec spec) {
  // Any value_kind already set in the spec is overwritten by the one from the type.
  spec.value_kind = value_kind_of<T>();
  // PathArg::path is required; TimelineArgs::hours is not, having default text "24"; an in-class
  // initialiser is not looked at, so OnOffArg::state is required though it starts at On.
  spec.required = !std::is_same_v<T, bool> && !is_optional<T>::value && !spec.default_text;
  return {member, std::move(spec)};
}

struct SetKeyArgs {
  // Optional so the key can be left out when --stdin is given; field() therefore does not require
  // it.
  std::optional<std::string> key;
  bool from_stdin = false;  // --stdin ("stdin" itself is a macro in some C libraries)
  static auto arguments() {
    return std::tuple{
        field(&SetKeyArgs::key, positional("key", "KEY", "The API key (omit and use --stdin to avoid shell history)")),
        field(&SetKeyArgs::from_stdin, flag("stdin", "Read the key from standard input"))};
  }
};
struct JsonFlag {
  bool json = false;
  static auto arguments() { return std::tuple{field(&JsonFlag::json, flag("json", "Emit machine-readable JSON"))}; }
};
struct StartArgs {
  bool autostart = false;
  static auto arguments() {
    return std::tuple{
        field(&StartArgs::autostart, flag("autostart", "Pass through the autostart flag to the launched app"))};
  }
};
struct PathArg {
  std::string path;
  static auto arguments() { return std::tuple{field(&PathArg::path, positional("path", "PATH"))}; }
};
struct NameArg {
  std::string name;
  static auto arguments() { return std::tuple{field(&NameArg::name, positional("name", "NAME"))}; }
};
struct UrlArg {
  std::string url;
  static auto arguments() { return std::tuple{field(&UrlArg::url, positional("url", "URL"))}; }
};
struct LatencyAddArgs {
  std::string url;
  // Optional here, so --label may be left out when adding, unlike in LatencyRenameArgs.
  std::optional<std::string> label;
  static auto arguments() {
    return std::tuple{field(&LatencyAddArgs::url, positional("url", "URL")),
                      field(&LatencyAddArgs::label, option("label", "LABEL"))};
  }
};
struct LatencyRenameArgs {
  std::string url;
  // A plain std::string read by option(), so --label is a required option for a rename.
  std::string label;
  static auto arguments() {
    return std::tuple{field(&LatencyRenameArgs::url, positional("url", "URL")),
                      field(&LatencyRenameArgs::label, option("label", "LABEL"))};
  }
};
struct ConfigGetArgs {
  std::optional<std::string> key;
  static auto arguments() { return std::tuple{field(&ConfigGetArgs::key, positional("key", "KEY"))}; }
};
struct ConfigSetArgs {
  std::string key;
  std::string value;
  static auto arguments() {
    return std::tuple{field(&ConfigSetArgs::key, positional("key", "KEY")),
                      field(&ConfigSetArgs::value, positional("value", "VALUE"))};
  }
};
struct OnOffArg {
  OnOff state = OnOff::On;
  static auto arguments() { return std::tuple{field(&OnOffArg::state, positional("state", "STATE"))}; }
};
struct NotifyArgs {
  NotifyKind kind = NotifyKind::Critical;
  OnOff state = OnOff::On;
  static auto arguments() {
    return std::tuple{field(&NotifyArgs::kind, positional("kind", "KIND")),
                      field(&NotifyArgs::state, positional("state", "STATE"))};
  }
};
struct NumArg {
  // std::uint64_t, so the value kind is U64 and the positional is required.
  std::uint64_t value = 0;
  static auto arguments() { return std::tuple{field(&NumArg::value, positional("value", "VALUE"))}; }
};
struct OpenArgs {
  std::optional<std::string> view;
  static auto arguments() {
    return std::tuple{field(&OpenArgs::view, option("view", "VIEW", "View to open: home | issues | timeline | settings"))};
  }
};
struct WatchArgs {
  // Empty when --interval is not given; the description says the configured poll interval is used
  // then.
  std::optional<std::uint64_t> interval;
  bool json = false;
  static auto arguments() {
    return std::tuple{field(&WatchArgs::interval, option("interval", "INTERVAL",
                                                         "Seconds between scans (defaults to the configured poll interval)")),
                      field(&WatchArgs::json, flag("json"))};
  }
};
struct TimelineArgs {
  // The in-class 24 matches the default text "24"; it is the text that makes field() leave --hours
  // not required.
  std::int64_t hours = 24;
  bool json = false;
  static auto arguments() {
    return std::tuple{field(&TimelineArgs::hours, with_default(option("hours", "HOURS", "Hours of history to include"), "24")),
                      field(&TimelineArgs::json, flag("json"))};
  }
};
struct ExportArgs {
  // Empty when --out is not given; the description says the bundle then goes to stdout.
  std::optional<std::string> out;
  static auto arguments() {
    return std::tuple{field(&ExportArgs::out, option("out", "FILE", "Write the bundle to a file instead of stdout"))};
  }
};
struct IssuesListArgs {
  bool all = false;
  // Both filters are optionals of Text kind, so either may be omitted.
  std::optional<std::string> group;
  std::optional<std::string> severity;
  bool json = false;
  static auto arguments() {
    return std::tuple{field(&IssuesListArgs::all, flag("all", "Include acknowledged issues")),
                      field(&IssuesListArgs::group, option("group", "GROUP", "Filter by group key (see `groups list`)")),
                      field(&IssuesListArgs::severity,
                            option("severity", "SEVERITY", "Filter by severity: critical | warning | info")),
                      field(&IssuesListArgs::json, flag("json"))};
  }
};
struct IdArg {
  std::string id;
  static auto arguments() { return std::tuple{field(&IdArg::id, positional("id", "ID"))}; }
};
struct IdJsonArgs {
  std::string id;
  bool json = false;
  static auto arguments() {
    return std::tuple{field(&IdJsonArgs::id, positional("id", "ID")), field(&IdJsonArgs::json, flag("json"))};
  }
};
struct MarkSeenArgs {
  // Both are optional, so field() requires neither and both may be absent.
  std::optional<std::string> group;
  std::optional<std::string> log;
  // The conflict holds both ways, whichever of the two is named first.
  static auto arguments() {
    return std::tuple{field(&MarkSeenArgs::group, conflicting(option("group", "GROUP", "Group key to mark seen"), "log")),
                      field(&MarkSeenArgs::log, conflicting(option("log", "LOG", "Log file path to mark seen"), "group"))};
  }
};
struct KeyArg {
  // Unlike ConfigGetArgs::key this is not optional, so the positional is required.
  std::string key;
  static auto arguments() { return std::tuple{field(&KeyArg::key, positional("key", "KEY"))}; }
};

}  // namespace mervane_lib::cli

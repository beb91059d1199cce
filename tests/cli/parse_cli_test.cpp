/*
 * Checks parse_cli from the raw argument words to its result. A successful parse gives a Cli
 * holding an optional data_dir and a nested command variant with a record of arguments per leaf.
 * Help and version give a ParseExit with status 0 on standard output, while bare groups and usage
 * errors give status 2 on standard error, with usage text. The file also checks command_name and
 * context_use from dispatch, and walks build_command_tree so that every leaf, given only its
 * required arguments, parses back to the command of its own name. The helpers turn a wrong outcome
 * into a test failure and return a default value, so the rest of a table still runs.
 */
#include <gtest/gtest.h>

#include "cli/cli_main.h"
#include "cli/command_tree.h"
#include "cli/dispatch.h"

namespace mervane_lib::cli {
namespace {

std::vector<std::string> argv_of(std::initializer_list<const char*> words) {
  // parse_cli takes the full argument vector, so the program name is put first as element zero.
  std::vector<std::string> args{"mervane-cli"};
  for (const char* w : words) args.emplace_back(w);
  return args;
}

Cli parsed(std::initializer_list<const char*> words) {
  auto r = parse_cli(argv_of(words));
  // A parser exit here is a failure. Its status and text are printed, and a default Cli is
  // returned so the caller's checks fail on defaults instead of crashing.
  if (auto* exit = std::get_if<ParseExit>(&r)) {
    ADD_FAILURE() << "unexpected parser exit " << exit->status << ":\n" << exit->text;
    return Cli{};
  }
  return std::get<Cli>(std::move(r));
}

ParseExit exited(std::initializer_list<const char*> words) {
  auto r = parse_cli(argv_of(words));
  if (auto* exit = std::get_if<ParseExit>(&r)) return *exit;
  // The mirror case: a successful parse fails the test and returns a default ParseExit.
  ADD_FAILURE() << "parsed, but expected the parser to exit";
  return ParseExit{};
}

template <typename T, typename V>
const T& as(const V& v) {
  // A function-local static gives a default value that stays alive after return, so the returned
  // reference never dangles. It needs T to be default-constructible.
  static const T empty{};
  if (!std::holds_alternative<T>(v)) {
    // index() names the alternative actually held, which makes the failure message useful.
    ADD_FAILURE() << "wrong alternative " << v.index();
    return empty;
  }
  return std::get<T>(v);
}

TEST(ParseCli, GlobalDataDirBeforeOrAfterTheCommand) {
  // --data-dir is global. It is accepted before the command, after the leaf, and in --name=value
  // form between a group and its subcommand.
  for (auto cli : {parsed({"config", "get", "--data-dir", "D"}), parsed({"--data-dir", "D", "config", "get"}),
                   parsed({"config", "--data-dir=D", "get"})}) {
    EXPECT_EQ(cli.data_dir, "D");
    const auto& get = as<config_cmd::Get>(as<cmd::Config>(cli.command).sub);
    EXPECT_FALSE(get.args.key.has_value());
  }
  EXPECT_FALSE(parsed({"scan"}).data_dir.has_value());
  // The value is kept verbatim, with its surrounding spaces.
  EXPECT_EQ(parsed({"--data-dir", " spaced ", "platform"}).data_dir, " spaced ");
}

TEST(ParseCli, RecordsReachTheHandlersUnchanged) {
  const auto add = as<latency_cmd::Add>(as<cmd::Latency>(parsed({"latency", "add", "U"}).command).sub);
  EXPECT_EQ(add.args.url, "U");
  EXPECT_FALSE(add.args.label.has_value());
  // "--label=" gives a present but empty label, which is different from leaving the option out.
  EXPECT_EQ(as<latency_cmd::Add>(as<cmd::Latency>(parsed({"latency", "add", "U", "--label", "L"}).command).sub).args.label,
            "L");
  EXPECT_EQ(as<latency_cmd::Add>(as<cmd::Latency>(parsed({"latency", "add", "--label=", "U"}).command).sub).args.label,
            "");

  const auto retention = as<config_cmd::Retention>(as<cmd::Config>(parsed({"config", "retention", "0"}).command).sub);
  EXPECT_EQ(retention.args.value, 0u);
  // U64 values cover the full range up to UINT64_MAX.
  const auto poll =
      as<config_cmd::Poll>(as<cmd::Config>(parsed({"config", "poll", "18446744073709551615"}).command).sub);
  EXPECT_EQ(poll.args.value, UINT64_MAX);

  const auto set_key = as<gemini_cmd::SetKey>(as<cmd::Gemini>(parsed({"gemini", "set-key"}).command).sub);
  EXPECT_FALSE(set_key.args.key.has_value());
  EXPECT_FALSE(set_key.args.from_stdin);
  // A positional key and --stdin are both accepted together. The parser does not treat them as
  // exclusive.
  const auto both = as<gemini_cmd::SetKey>(as<cmd::Gemini>(parsed({"gemini", "set-key", "K", "--stdin"}).command).sub);
  EXPECT_EQ(both.args.key, "K");
  EXPECT_TRUE(both.args.from_stdin);

  // Enum-valued positionals are read from lowercase words.
  const auto notify = as<config_cmd::Notify>(as<cmd::Config>(parsed({"config", "notify", "critical", "on"}).command).sub);
  EXPECT_EQ(notify.args.kind, NotifyKind::Critical);
  EXPECT_EQ(notify.args.state, OnOff::On);
  EXPECT_EQ(as<gemini_cmd::AutoTriage>(as<cmd::Gemini>(parsed({"gemini", "auto-triage", "off"}).command).sub).args.state,
            OnOff::Off);

  EXPECT_TRUE(as<channels_cmd::List>(as<cmd::Channels>(parsed({"channels", "list", "--json"}).command).sub).args.json);
  EXPECT_TRUE(as<cmd::Start>(parsed({"start", "--autostart"}).command).args.autostart);
  EXPECT_EQ(as<cmd::Open>(parsed({"open", "--view", "logs"}).command).args.view, "logs");
}

TEST(ParseCli, TimelineWatchAndExportOptions) {
  // hours defaults to 24 and is signed. "--hours=-5" works, but "--hours -5" is a usage error
  // because "-5" is then taken as an option word.
  auto timeline = as<cmd::Timeline>(parsed({"timeline"}).command).args;
  EXPECT_EQ(timeline.hours, 24);
  EXPECT_FALSE(timeline.json);
  EXPECT_EQ(as<cmd::Timeline>(parsed({"timeline", "--hours", "0"}).command).args.hours, 0);
  EXPECT_EQ(as<cmd::Timeline>(parsed({"timeline", "--hours=-5", "--json"}).command).args.hours, -5);

  EXPECT_FALSE(as<cmd::Watch>(parsed({"watch"}).command).args.interval.has_value());
  EXPECT_EQ(as<cmd::Watch>(parsed({"watch", "--interval", "0"}).command).args.interval, 0u);
  // A leading plus sign is accepted, giving 10.
  EXPECT_EQ(as<cmd::Watch>(parsed({"watch", "--interval", "+10"}).command).args.interval, 10u);

  EXPECT_FALSE(as<cmd::Export>(parsed({"export"}).command).args.out.has_value());
  // An empty --out is present and empty, not absent.
  EXPECT_EQ(as<cmd::Export>(parsed({"export", "--out", ""}).command).args.out, "");
}

TEST(ParseCli, IssuesGroupsAndSources) {
  // Options and positionals may come in either order.
  for (auto words : {std::initializer_list<const char*>{"issues", "show", "--json", "abc"},
                     std::initializer_list<const char*>{"issues", "show", "abc", "--json"}}) {
    const auto show = as<issues_cmd::Show>(as<cmd::Issues>(parsed(words).command).sub);
    EXPECT_EQ(show.args.id, "abc");
    EXPECT_TRUE(show.args.json);
  }
  const auto none = as<issues_cmd::MarkSeen>(as<cmd::Issues>(parsed({"issues", "mark-seen"}).command).sub);
  EXPECT_FALSE(none.args.group.has_value());
  EXPECT_FALSE(none.args.log.has_value());
  const auto list =
      as<issues_cmd::List>(as<cmd::Issues>(parsed({"issues", "list", "--severity", "bogus", "--all"}).command).sub);
  // severity stays raw text, so "bogus" parses. Any check of its value happens after parsing.
  EXPECT_EQ(list.args.severity, "bogus");
  EXPECT_TRUE(list.args.all);
  EXPECT_EQ(as<groups_cmd::Unignore>(as<cmd::Groups>(parsed({"groups", "unignore", "log:c:/x"}).command).sub).args.key,
            "log:c:/x");

  const auto watch = as<sources_cmd::Watch>(as<cmd::Sources>(parsed({"sources", "watch", "add", "/var/log"}).command).sub);
  // Three levels of nesting: each group's variant holds its child in sub.
  EXPECT_EQ(as<path_action::Add>(watch.sub).args.path, "/var/log");
  const auto ignore =
      as<sources_cmd::Ignore>(as<cmd::Sources>(parsed({"sources", "ignore", "remove", "-"}).command).sub);
  // A lone "-" is a value, not an option.
  EXPECT_EQ(as<path_action::Remove>(ignore.sub).args.path, "-");
  // After "--" a word that looks like an option is a value.
  const auto dashed = as<sources_cmd::Exclude>(
      as<cmd::Sources>(parsed({"sources", "exclude", "add", "--", "--weird"}).command).sub);
  EXPECT_EQ(as<path_action::Add>(dashed.sub).args.path, "--weird");
}

TEST(ParseCli, HelpAndVersionExitZeroOnStandardOutput) {
  // Help can be asked for with a flag, with a "help" subcommand at the top or inside a group, or
  // with "help" followed by a path. Version is accepted only at the top level, because "scan
  // --version" is an error below.
  for (auto words : {std::initializer_list<const char*>{"--help"}, {"-h"}, {"help"}, {"issues", "--help"},
                     {"issues", "help"}, {"help", "issues"}, {"sources", "watch", "-h"}, {"help", "config", "set"},
                     {"config", "help", "set"}, {"--version"}, {"-V"}}) {
    ParseExit e = exited(words);
    EXPECT_EQ(e.status, 0);
    EXPECT_FALSE(e.to_stderr);
  }
  EXPECT_EQ(exited({"--version"}).text, "mervane-cli 0.1.0\n");
  // "help" followed by a path must print exactly what --help on that command prints.
  EXPECT_EQ(exited({"help", "config", "set"}).text, exited({"config", "set", "--help"}).text);
  EXPECT_EQ(exited({"issues", "help"}).text, exited({"issues", "--help"}).text);
}

TEST(ParseCli, BareGroupsShowTheirHelpAsAnError) {
  // A group named without a subcommand prints that group's help, but as an error with status 2 on
  // standard error. No words at all prints the top-level help. A --data-dir before the group does
  // not change which help is shown.
  struct Case {
    std::initializer_list<const char*> words;
    std::initializer_list<const char*> help_of;
  } cases[] = {
      {{}, {"--help"}},
      {{"channels"}, {"channels", "--help"}},
      {{"gemini"}, {"gemini", "--help"}},
      {{"issues"}, {"issues", "--help"}},
      {{"sources", "watch"}, {"sources", "watch", "--help"}},
      {{"--data-dir", "D", "sources", "exclude"}, {"sources", "exclude", "--help"}},
  };
  for (const auto& c : cases) {
    ParseExit e = exited(c.words);
    EXPECT_EQ(e.status, 2);
    EXPECT_TRUE(e.to_stderr);
    EXPECT_EQ(e.text, exited(c.help_of).text);
  }
}

TEST(ParseCli, UsageErrors) {
  // Only the first line of each message is compared, and every error must also carry a usage
  // block.
  struct Case {
    std::initializer_list<const char*> words;
    const char* first_line;
  } cases[] = {
      {{"bogus"}, "error: unrecognized subcommand 'bogus'"},
      {{"scna"}, "error: unrecognized subcommand 'scna'"},
      {{"scan", "-j"}, "error: unexpected argument '-j' found"},
      {{"scan", "--version"}, "error: unexpected argument '--version' found"},
      {{"scan", "extra"}, "error: unexpected argument 'extra' found"},
      {{"platform", "x"}, "error: unexpected argument 'x' found"},
      {{"scan", "--json", "--json"}, "error: the argument '--json' cannot be used multiple times"},
      {{"--data-dir", "a", "scan", "--data-dir", "b"}, "error: the argument '--data-dir <DIR>' cannot be used multiple times"},
      {{"scan", "--json=yes"}, "error: unexpected value 'yes' for '--json' found; no more were expected"},
      {{"export", "--out"}, "error: a value is required for '--out <FILE>' but none was supplied"},
      {{"timeline", "--hours", "-5"}, "error: a value is required for '--hours <HOURS>' but none was supplied"},
      {{"config", "set", "k"}, "error: the following required arguments were not provided:"},
      {{"issues", "show"}, "error: the following required arguments were not provided:"},
      {{"latency", "rename", "U"}, "error: the following required arguments were not provided:"},
      {{"config", "retention", "-1"}, "error: unexpected argument '-1' found"},
      {{"config", "retention", "1.5"}, "error: invalid value '1.5' for '<VALUE>': invalid digit found in string"},
      {{"config", "poll", "18446744073709551616"},
       "error: invalid value '18446744073709551616' for '<VALUE>': number too large to fit in target type"},
      {{"config", "poll", ""}, "error: invalid value '' for '<VALUE>': cannot parse integer from empty string"},
      {{"watch", "--interval=-1"}, "error: invalid value '-1' for '--interval <INTERVAL>': invalid digit found in string"},
      {{"watch", "--interval", "1.5"},
       "error: invalid value '1.5' for '--interval <INTERVAL>': invalid digit found in string"},
      {{"timeline", "--hours=-9223372036854775809"},
       "error: invalid value '-9223372036854775809' for '--hours <HOURS>': number too small to fit in target type"},
      {{"config", "startup", "ON"}, "error: invalid value 'ON' for '<STATE>'"},
      {{"config", "startup", " on"}, "error: invalid value ' on' for '<STATE>'"},
      {{"config", "notify", "Warning", "on"}, "error: invalid value 'Warning' for '<KIND>'"},
      {{"issues", "mark-seen", "--group", "g", "--log", "l"},
       "error: the argument '--group <GROUP>' cannot be used with '--log <LOG>'"},
      {{"issues", "mark-seen", "--log", "l", "--group", "g"},
       "error: the argument '--group <GROUP>' cannot be used with '--log <LOG>'"},
      {{"--data-dir", "D"}, "error: 'mervane-cli' requires a subcommand but one was not provided"},
      {{"channels", "--data-dir", "D"}, "error: 'mervane-cli channels' requires a subcommand but one was not provided"},
      {{"help", "nope"}, "error: unrecognized subcommand 'nope'"},
      {{"sources", "watch", "add"}, "error: the following required arguments were not provided:"},
  };
  for (const auto& c : cases) {
    ParseExit e = exited(c.words);
    EXPECT_EQ(e.status, 2) << c.first_line;
    EXPECT_TRUE(e.to_stderr) << c.first_line;
    // The text up to the first line feed, or the whole text if it has none.
    EXPECT_EQ(e.text.substr(0, e.text.find('\n')), c.first_line);
    EXPECT_NE(e.text.find("\nUsage: mervane-cli"), std::string::npos) << e.text;
  }
}

TEST(ParseCli, InvalidUnicodeIsAUsageError) {
  // These words are not valid UTF-8, and each one must end in a usage exit rather than a parse.
  for (const char* bad : {"\xFF", "on\xC0", "\xED\xA0\x80"}) {
    auto r = parse_cli({"mervane-cli", "channels", "add", bad});
    ASSERT_TRUE(std::holds_alternative<ParseExit>(r));
    EXPECT_EQ(std::get<ParseExit>(r).status, 2);
  }
}

TEST(Dispatch, ContextUseAndNames) {
  // command_name joins the subcommand words without their values. context_use gives Never for
  // start, stop, open and platform, AfterTrayLines for status, and First for the rest shown.
  struct Case {
    std::initializer_list<const char*> words;
    const char* name;
    ContextUse use;
  } cases[] = {
      {{"start"}, "start", ContextUse::Never},
      {{"stop"}, "stop", ContextUse::Never},
      {{"open"}, "open", ContextUse::Never},
      {{"platform"}, "platform", ContextUse::Never},
      {{"status"}, "status", ContextUse::AfterTrayLines},
      {{"scan"}, "scan", ContextUse::First},
      {{"issues", "mark-seen"}, "issues mark-seen", ContextUse::First},
      {{"sources", "ignore", "add", "p"}, "sources ignore add", ContextUse::First},
      {{"gemini", "auto-triage", "on"}, "gemini auto-triage", ContextUse::First},
      {{"config", "poll", "5"}, "config poll", ContextUse::First},
  };
  for (const auto& c : cases) {
    const Cli cli = parsed(c.words);
    EXPECT_EQ(command_name(cli.command), c.name);
    EXPECT_EQ(context_use(cli.command), c.use) << c.name;
  }
}

// The leaf commands of the tree, each with the words that name it.
void collect_leaves(const CommandSpec& cmd, std::vector<std::string> path, std::vector<std::vector<std::string>>& out) {
  if (cmd.subcommands.empty()) {
    out.push_back(path);
    return;
  }
  for (const auto& sub : cmd.subcommands) {
    auto longer = path;
    longer.push_back(sub.name);
    collect_leaves(sub, std::move(longer), out);
  }
}

// Every leaf of the tree parses with its required arguments into the command of the same name.
TEST(Dispatch, EveryLeafOfTheTreeReadsBackAsTheCommandOfItsName) {
  const CommandSpec tree = build_command_tree();
  std::vector<std::vector<std::string>> leaves;
  collect_leaves(tree, {}, leaves);
  // The tree has 47 leaves, so adding or removing a leaf means changing this count.
  EXPECT_EQ(leaves.size(), 47u);
  for (const auto& path : leaves) {
    const CommandSpec* spec = &tree;
    for (const auto& word : path) spec = spec->find_subcommand(word);
    std::vector<std::string> args{"mervane-cli"};
    args.insert(args.end(), path.begin(), path.end());
    // Only required arguments are supplied. An option gets "--<long_name>" followed by its value,
    // while a positional gets only its value.
    for (const ArgSpec& a : spec->args) {
      if (!a.required) continue;
      if (a.kind == ArgKind::Option) args.push_back("--" + a.long_name);
      // Each value is chosen to parse for its kind: "1" for U64, "off" for OnOff, "warning" for
      // NotifyKind, and "x" for any text.
      args.push_back(a.value_kind == ValueKind::U64      ? "1"
                     : a.value_kind == ValueKind::OnOff  ? "off"
                     : a.value_kind == ValueKind::NotifyKind ? "warning"
                                                         : "x");
    }
    std::string name;
    for (const auto& word : path) name += (name.empty() ? "" : " ") + word;
    auto r = parse_cli(args);
    // gtest evaluates the streamed message only when the assertion fails, so std::get<ParseExit>
    // is reached only when the result is an exit.
    ASSERT_TRUE(std::holds_alternative<Cli>(r)) << name << ": " << std::get<ParseExit>(r).text;
    // A leaf's name is its path words joined by single spaces.
    EXPECT_EQ(command_name(std::get<Cli>(r).command), name);
  }
}

}  // namespace
}  // namespace mervane_lib::cli

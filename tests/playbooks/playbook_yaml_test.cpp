#include "playbooks/playbook_yaml.h"

#include <gtest/gtest.h>

#include "playbooks/builtin.h"
#include "playbooks/lookup.h"
#include "records/severity.h"

namespace mervane_lib::playbooks {
namespace {

const char* kOne =
    "playbooks:\n"
    "  - id: a\n"
    "    match:\n"
    "      kind: threshold\n"
    "      fingerprint_prefix: \"threshold:a\"\n"
    "      event_id: 41\n"
    "      unknown: [1, 2]\n"
    "    title: T\n"
    "    summary: S\n"
    "    severity: CRITICAL\n"
    "    steps:\n"
    "      - one\n"
    "      - two\n"
    "    extra: ignored\n"
    "other: ignored\n";

TEST(PlaybookYaml, ReadsAPlaybook) {
  auto file = parse_playbooks_yaml(kOne);
  ASSERT_TRUE(file) << file.error().to_string();
  ASSERT_EQ(file->playbooks.size(), 1u);
  const Playbook& p = file->playbooks[0];
  EXPECT_EQ(p.id, "a");
  EXPECT_EQ(p.match.kind, "threshold");
  EXPECT_EQ(p.match.fingerprint_prefix, "threshold:a");
  EXPECT_EQ(p.match.event_id, 41u);
  EXPECT_EQ(p.match.category, std::nullopt);
  EXPECT_EQ(p.title, "T");
  EXPECT_EQ(p.severity, "CRITICAL");
  EXPECT_EQ(parse_severity(p.severity), Severity::critical);
  EXPECT_EQ(p.steps, (std::vector<std::string>{"one", "two"}));
}

std::string with(const std::string& match, const std::string& steps = "    steps: [x]\n") {
  return "playbooks:\n  - id: a\n" + match + "    title: T\n    summary: S\n    severity: high\n" + steps;
}

TEST(PlaybookYaml, EmptyAndNullForms) {
  struct Case {
    const char* name;
    std::string text;
    size_t count;
  } cases[] = {
      {"empty list", "playbooks: []\n", 0},
      {"empty value", "playbooks:\n", 0},
      {"match empty", with("    match:\n"), 1},
      {"match with no keys", with("    match: {}\n"), 1},
      {"null forms", with("    match:\n      kind: ~\n      provider: null\n      level: NULL\n      category: Null\n"
                          "      event_id:\n      fingerprint_prefix:\n"),
       1},
      {"steps empty", with("    match: {}\n", "    steps:\n"), 1},
      {"largest event id", with("    match:\n      event_id: 4294967295\n"), 1},
      {"hex event id", with("    match:\n      event_id: 0x29\n"), 1},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    ASSERT_TRUE(file) << c.name << ": " << file.error().to_string();
    ASSERT_EQ(file->playbooks.size(), c.count) << c.name;
    if (c.count) {
      const MatchRule& m = file->playbooks[0].match;
      EXPECT_FALSE(m.kind || m.provider || m.level || m.category || m.fingerprint_prefix) << c.name;
      EXPECT_EQ(parse_severity(file->playbooks[0].severity), Severity::warning);
    }
  }
  auto hex = parse_playbooks_yaml(with("    match:\n      event_id: 0x29\n"));
  EXPECT_EQ(hex->playbooks[0].match.event_id, 41u);
  auto nulls = parse_playbooks_yaml(with("    match:\n      kind: 'null'\n"));
  EXPECT_EQ(nulls->playbooks[0].match.kind, "null");  // quoted: a text
}

TEST(PlaybookYaml, Rejections) {
  const std::string good_match = "    match: {}\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty text", ""},
      {"comments only", "# nothing\n"},
      {"second document", "playbooks: []\n---\nplaybooks: []\n"},
      {"no playbooks key", "other: 1\n"},
      {"top level a list", "- playbooks\n"},
      {"top level a text", "playbooks\n"},
      {"playbooks a text", "playbooks: none\n"},
      {"missing steps", "playbooks:\n  - id: a\n    match: {}\n    title: T\n    summary: S\n    severity: x\n"},
      {"missing id", "playbooks:\n  - match: {}\n    title: T\n    summary: S\n    severity: x\n    steps: []\n"},
      {"null title", "playbooks:\n  - id: a\n    match: {}\n    title:\n    summary: S\n    severity: x\n    steps: []\n"},
      {"steps a text", with(good_match, "    steps: one step\n")},
      {"step a list", with(good_match, "    steps:\n      - [a]\n")},
      {"match a text", with("    match: threshold\n")},
      {"title a list", "playbooks:\n  - id: a\n    match: {}\n    title: [T]\n    summary: S\n    severity: x\n    steps: []\n"},
      {"duplicate key in playbook",
       "playbooks:\n  - id: a\n    id: b\n    match: {}\n    title: T\n    summary: S\n    severity: x\n    steps: []\n"},
      {"duplicate key in match", with("    match:\n      kind: a\n      kind: b\n")},
      {"duplicate top key", "playbooks: []\nplaybooks: []\n"},
      {"quoted event id", with("    match:\n      event_id: \"41\"\n")},
      {"tagged event id", with("    match:\n      event_id: !!int 41\n")},
      {"negative event id", with("    match:\n      event_id: -1\n")},
      {"event id too large", with("    match:\n      event_id: 4294967296\n")},
      {"fractional event id", with("    match:\n      event_id: 4.0\n")},
      {"event id a word", with("    match:\n      event_id: forty\n")},
      {"broken yaml", "playbooks: [\n"},
      {"binary", std::string("\x00\x01\x02\xff", 4)},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().outermost(), "parse playbooks yaml") << c.name;
  }
}

TEST(PlaybookYaml, HostileDocumentsEndQuickly) {
  // Each level names the previous one nine times: fully expanded this would be 9^9 nodes.
  std::string laughs = "a0: &a0 [lol]\n";
  for (int i = 1; i <= 9; ++i) {
    std::string prev = "*a" + std::to_string(i - 1);
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + prev;
    for (int j = 0; j < 8; ++j) laughs += ", " + prev;
    laughs += "]\n";
  }
  EXPECT_FALSE(parse_playbooks_yaml(laughs));
  EXPECT_FALSE(parse_playbooks_yaml(laughs + "playbooks: *a9\n"));
  EXPECT_FALSE(parse_playbooks_yaml(laughs + "playbooks:\n  - id: a\n    match: {}\n    title: T\n    summary: S\n"
                                             "    severity: x\n    steps: *a9\n"));
  EXPECT_FALSE(parse_playbooks_yaml(std::string(100000, '[') + std::string(100000, ']')));
  EXPECT_FALSE(parse_playbooks_yaml("playbooks: " + std::string(50000, '{')));
}

// `count` playbooks that all name one anchored playbook of `steps` steps.
std::string aliased_playbooks(int steps, int count) {
  std::string text = "playbooks:\n  - &p\n    id: a\n    match: {}\n    title: T\n    summary: S\n"
                     "    severity: info\n    steps:\n";
  for (int i = 0; i < steps; ++i) text += "      - step\n";
  for (int i = 1; i < count; ++i) text += "  - *p\n";
  return text;
}

// Texts on which the YAML parser makes empty nodes without end: the load must stop with an
// error instead of taking memory until the process dies.
TEST(PlaybookYaml, RunawayParsesStopWithAnError) {
  const std::string texts[] = {",", std::string("\x2c\xd9\x60"), ",\nplaybooks: []\n"};
  for (const auto& text : texts) {
    auto file = parse_playbooks_yaml(text);
    ASSERT_FALSE(file) << text;
    EXPECT_EQ(file.error().to_string(), "parse playbooks yaml: the parser reads more nodes than the text can hold") << text;
  }
}

TEST(PlaybookYaml, AliasesExpandOnlyWithinABudget) {
  struct Case {
    const char* name;
    std::string text;
    std::size_t playbooks;  // 0: the text fails
  } cases[] = {
      // Reuse the way a person writes it: well inside the budget.
      {"a shared step list", "steps: &s [one, two]\nplaybooks:\n"
                             "  - {id: a, match: {}, title: T, summary: S, severity: x, steps: *s}\n"
                             "  - {id: b, match: {}, title: T, summary: S, severity: x, steps: *s}\n",
       2},
      {"a playbook named 100 times", aliased_playbooks(100, 100), 100},
      // 10,000 steps copied 1,000 times: a thousand times the document's own nodes.
      {"a playbook named 1,000 times", aliased_playbooks(10000, 1000), 0},
      {"a long text named 1,000 times",
       "s: &s " + std::string(100000, 'x') + "\nplaybooks:\n" + [] {
         std::string list;
         for (int i = 0; i < 1000; ++i) list += "  - {id: a, match: {}, title: T, summary: *s, severity: x, steps: []}\n";
         return list;
       }(),
       0},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    if (c.playbooks == 0) {
      ASSERT_FALSE(file) << c.name;
      EXPECT_EQ(file.error().to_string(), "parse playbooks yaml: aliases expand the document beyond ten times its size")
          << c.name;
    } else {
      ASSERT_TRUE(file) << c.name << ": " << file.error().to_string();
      EXPECT_EQ(file->playbooks.size(), c.playbooks) << c.name;
    }
  }
}

std::string repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// Malformed texts of the shapes that make the parser report many nodes, or keep it going for
// long, each with the whole error it gives.
TEST(PlaybookYaml, MalformedTextsGiveTheirOwnError) {
  const std::string playbook = "{id: a, match: , title: T, summary: S, severity: x, steps: }, ";
  struct Case {
    const char* name;
    std::string text;
    const char* error;
  } cases[] = {
      {"commas", std::string(2000, ','), "the parser reads more nodes than the text can hold"},
      {"lines of one comma", repeated(",\n", 1000), "the parser reads more nodes than the text can hold"},
      {"open brackets", std::string(2000, '['), "yaml-cpp: error at line 1, column 1: bad file"},
      {"open braces", std::string(2000, '{'), "yaml-cpp: error at line 1, column 1: bad file"},
      {"deep brackets", std::string(1000, '[') + std::string(1000, ']'), "yaml-cpp: error at line 1, column 1: bad file"},
      {"deep block mappings",
       [] {
         std::string text;
         for (int i = 0; i < 600; ++i) text += std::string(i, ' ') + "a:\n";
         return text;
       }(),
       "yaml-cpp: error at line 499, column 501: bad file"},
      {"an open list of empty items", "[" + std::string(2000, ','),
       "yaml-cpp: error at line 1, column 1: end of sequence flow not found"},
      {"a list of empty items", "[" + std::string(2000, ',') + "]", "playbooks file: expected a mapping at line 1 column 1"},
      {"empty lists", repeated("[]", 1000), "the text holds more than one YAML document"},
      {"document marks", repeated("---\n", 100), "the text holds more than one YAML document"},
      {"a long text", std::string(10000, 'x'), "playbooks file: expected a mapping at line 1 column 1"},
      {"an open quote", "\"" + std::string(1000, 'x'), "yaml-cpp: error at line 1, column 1002: illegal EOF in scalar"},
      {"dashes", repeated("-\n", 1000), "playbooks file: expected a mapping at line 1 column 1"},
      {"one key again and again", repeated("a: 1\n", 1000), "playbooks file: duplicate key `a` at line 2 column 1"},
      {"keys with no value", "playbooks:\n  - {" + repeated("a,", 1000) + "}\n",
       "playbook: duplicate key `a` at line 2 column 8"},
      {"a list after many steps",
       "playbooks:\n  - {id: x, match: {}, title: T, summary: S, severity: x, steps: [" + repeated("a, ", 1000) + "[b]]}\n",
       "`steps`: expected a string at line 2 column 3067"},
      {"a text among the playbooks", "playbooks: [" + repeated(playbook, 3) + "x, " + repeated("[], ", 1000) + "]\n",
       "playbook: expected a mapping at line 1 column 199"},
      {"steps that are the playbooks", "playbooks: &x [{id: a, match: {}, title: t, summary: s, severity: x, steps: *x}]\n",
       "`steps`: expected a string at line 1 column 16"},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().to_string(), std::string("parse playbooks yaml: ") + c.error) << c.name;
  }
}

// What the records do not read is read past, whatever it holds; an anchored node anywhere can
// be named into the records, even from inside itself.
TEST(PlaybookYaml, ReadsPastWhatTheRecordsDoNotUse) {
  const Playbook a{"a", MatchRule{"log", {}, {}, {}, {}, {}}, "T", "S", "x", {"s"}};
  const Playbook self{"a", MatchRule{"k", {}, {}, {}, {}, "l"}, "t", "s", "x", {}};
  struct Case {
    const char* name;
    std::string text;
    std::vector<Playbook> records;
  } cases[] = {
      {"unread values of every shape",
       "junk: [" + std::string(1000, ',') + "]\nmore: {" + repeated("k,", 500) + "}\n"
       "playbooks:\n  - id: a\n    match: {kind: log, other: [[[x]]], \"?\": {a: [1, {b: ~}]}}\n    title: T\n"
       "    summary: S\n    severity: x\n    steps: [s]\n    extra: [{}, [], ~, " + std::string(500, ',') + "]\n"
       "    [list, key]: {ignored: [1]}\n    ~: ignored\n",
       {a}},
      {"an anchor out of reach", "junk: [[&p {id: a, match: {kind: log}, title: T, summary: S, severity: x, steps: [s]}]]\n"
                                 "playbooks: [*p, *p]\n",
       {a, a}},
      {"an anchored key and text", "k: &k id\nt: &t T\nplaybooks:\n  - {*k : a, match: {kind: log}, title: *t, summary: S,"
                                   " severity: x, steps: [s]}\n",
       {a}},
      {"an anchored list, and an anchor past the item that ends it as playbooks",
       "s: &s [a, b, &t c]\nplaybooks: [{id: *t, match: {}, title: T, summary: S, severity: x, steps: *s}]\n",
       {Playbook{"c", {}, "T", "S", "x", {"a", "b", "c"}}}},
      {"a playbook that is its own match",
       "&r {playbooks: [&p {id: a, match: *p, title: t, summary: s, severity: x, steps: [], kind: k, level: l}, *p]}\n",
       {self, self}},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    ASSERT_TRUE(file) << c.name << ": " << file.error().to_string();
    EXPECT_EQ(file->playbooks, c.records) << c.name;
  }
}

constexpr std::size_t kMiB = std::size_t{1} << 20;

const Playbook kLogPlaybook{"a", MatchRule{"log", {}, {}, {}, {}, {}}, "T", "S", "x", {"s"}};
// The same with a long summary, so that a MiB of them is read quickly.
const Playbook kWordyPlaybook{"a", MatchRule{"log", {}, {}, {}, {}, {}}, "T", std::string(1000, 'w'), "x", {"s"}};

// A playbooks file written whole as one flow mapping, the way JSON is written, of exactly `size`
// bytes: kWordyPlaybook `count` times, blanks making up the rest.
struct FlowFile {
  std::string text;
  std::size_t count = 1;
};
FlowFile flow_file(std::size_t size) {
  const std::string item = R"({"id": "a", "match": {"kind": "log"}, "title": "T", "summary": ")" +
                           kWordyPlaybook.summary + R"(", "severity": "x", "steps": ["s"]})";
  const std::string end = "]}";
  FlowFile file{R"({"playbooks": [)" + item};
  for (; file.text.size() + 2 + item.size() + end.size() <= size; ++file.count) file.text += ", " + item;
  file.text.append(size - file.text.size() - end.size(), ' ');
  file.text += end;
  return file;
}

// kLogPlaybook written in block style, with `what` in place of its summary.
std::string with_summary(const std::string& what) {
  return "playbooks:\n  - id: a\n    match: {kind: log}\n    title: T\n    summary: " + what +
         "\n    severity: x\n    steps: [s]\n";
}

// While what the parser has read may still begin a key (a flow collection opened where a key may
// start, up to the end of the line after its match), it reports nothing and keeps every token; a
// read that runs 1 MiB ahead of what it reported stops there instead of taking memory for all of
// it (8 MiB of "[" took 1.9 GB). These texts make it read far ahead more cheaply than brackets.
TEST(PlaybookYaml, ReadingFarAheadOfWhatIsReportedStops) {
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"open brackets, then line ends", std::string(1000, '[') + std::string(kMiB, '\n')},
      {"open braces, then blanks", std::string(1000, '{') + std::string(kMiB, ' ')},
      {"a list of empty items", "[" + repeated(",       ", kMiB / 8) + "]"},
      {"a list, then blanks on its line", "[]" + std::string(kMiB, ' ') + "\n"},
      {"a list that a document mark leaves open to the end", "[\n---\n]\n" + std::string(kMiB, '\n')},
      // Valid, but held back whole: beyond the bound even a file that would read is refused.
      {"a whole file as one flow mapping, a byte past 1 MiB", flow_file(kMiB + 1).text},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    ASSERT_FALSE(file) << c.name;
    EXPECT_EQ(file.error().to_string(), "parse playbooks yaml: the parser reads more than 1 MiB ahead of what it reports")
        << c.name;
  }
}

// A real file reports something on every line, however long the file: flow lists of steps,
// brackets inside texts, block texts and comments read as they did, up to the bound and past it.
TEST(PlaybookYaml, TextsNearTheReadAheadBoundStillRead) {
  // What is read in one go, without a report: some KiB below the bound.
  const std::size_t below = kMiB - 8192;
  const std::string brackets = repeated("[{ ,", below / 4);
  const int block_lines = below / 14;  // "      [{ , }]\n"
  const std::string step = "a step of a few more words";
  const int steps = kMiB / (step.size() + 2) + 1;
  Playbook long_steps = kLogPlaybook;
  long_steps.steps.assign(steps, step);
  Playbook quoted = kLogPlaybook, block = kLogPlaybook;
  quoted.summary = brackets;
  block.summary = repeated("[{ , }]\n", block_lines);
  const FlowFile whole = flow_file(kMiB);
  const int lines = kMiB / 1000 + 1;
  struct Case {
    const char* name;
    std::string text;
    std::vector<Playbook> records;
  } cases[] = {
      {"a whole file as one flow mapping of 1 MiB", whole.text, std::vector<Playbook>(whole.count, kWordyPlaybook)},
      {"playbooks one per line, past 1 MiB",
       "playbooks:\n" + repeated("  - {id: a, match: {kind: log}, title: T, summary: " + kWordyPlaybook.summary +
                                     ", severity: x, steps: [s]}\n",
                                 lines),
       std::vector<Playbook>(lines, kWordyPlaybook)},
      {"steps in brackets, past 1 MiB",
       "playbooks:\n  - id: a\n    match: {kind: log}\n    title: T\n    summary: S\n    severity: x\n    steps: [" +
           repeated(step + ", ", steps - 1) + step + "]\n",
       {long_steps}},
      {"a quoted text of brackets, nearly 1 MiB", with_summary("\"" + brackets + "\""), {quoted}},
      {"a block text of brackets, nearly 1 MiB", with_summary("|\n" + repeated("      [{ , }]\n", block_lines)), {block}},
      {"comments of brackets, nearly 1 MiB", repeated("# [{ \"\n", below / 7) + with_summary("S"), {kLogPlaybook}},
  };
  for (const auto& c : cases) {
    auto file = parse_playbooks_yaml(c.text);
    ASSERT_TRUE(file) << c.name << ": " << file.error().to_string();
    ASSERT_EQ(file->playbooks.size(), c.records.size()) << c.name;
    EXPECT_TRUE(file->playbooks == c.records) << c.name;
  }
}

// The records compiled in for the built-in text are what reading the text gives; when the text
// is edited, scripts/generate-playbook-records writes them anew. The failure is that one line:
// the two lists printed in full would bury it under kilobytes of bytes.
TEST(PlaybookYaml, BuiltInRecordsAreTheTextRead) {
  auto file = parse_playbooks_yaml(BUILTIN_PLAYBOOKS_YAML);
  ASSERT_TRUE(file) << file.error().to_string();
  if (builtin_playbook_records() != file->playbooks)
    ADD_FAILURE() << "src/playbooks/builtin_records.cpp is out of date: run scripts/generate-playbook-records";
}

// The built-in text's shape: CRLF lines, the playbooks in their order, each with what advice
// needs, and the match rules that tie fingerprints to them. The wording is written only in
// playbooks.yaml.
TEST(PlaybookYaml, BuiltInText) {
  const std::string_view text = BUILTIN_PLAYBOOKS_YAML;
  // Every line ends with CRLF.
  for (size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1)) ASSERT_EQ(text[i - 1], '\r');
  EXPECT_EQ(text.back(), '\n');

  auto file = parse_playbooks_yaml(text);
  ASSERT_TRUE(file) << file.error().to_string();
  const auto& list = file->playbooks;
  const std::vector<std::string> ids = {
      "disk-low", "cpu-sustained", "memory-pressure", "wifi-disconnect", "wifi-weak", "kernel-power-41",
      "disk-error", "disk-timeout", "application-hang", "application-error", "windows-update-failure",
      "windows-update-reboot", "service-crash", "volmgr-crash-dump", "ntfs-corruption", "filter-manager",
      "dhcp-error", "time-sync", "defender-malware", "cbs-corrupt", "generic-critical-event",
      "generic-error-event", "process-cpu-hog", "process-memory-hog"};
  ASSERT_EQ(list.size(), ids.size());
  for (size_t i = 0; i < ids.size(); ++i) {
    const Playbook& p = list[i];
    EXPECT_EQ(p.id, ids[i]);
    EXPECT_FALSE(p.title.empty()) << p.id;
    EXPECT_FALSE(p.summary.empty()) << p.id;
    EXPECT_FALSE(p.steps.empty()) << p.id;
    for (const auto& step : p.steps) EXPECT_FALSE(step.empty()) << p.id;
    // Any other word would silently read as a warning.
    EXPECT_TRUE(p.severity == "Critical" || p.severity == "Warning" || p.severity == "Info") << p.id;
  }

  EXPECT_EQ(list[0].match, (MatchRule{"threshold", "Storage", "threshold:disk", {}, {}, {}}));
  EXPECT_EQ(list[5].match, (MatchRule{"event", {}, {}, 41u, "Microsoft-Windows-Kernel-Power", {}}));
  EXPECT_EQ(list[19].match, (MatchRule{"log", "Updates", "log:cbs", {}, {}, {}}));
  EXPECT_EQ(list[20].match, (MatchRule{"event", {}, {}, {}, {}, "critical"}));
  EXPECT_EQ(list[21].match, (MatchRule{"event", {}, {}, {}, {}, "error"}));

  // A dropped link gets its own advice, a weak signal the weak-signal advice.
  EXPECT_EQ(find_playbook_for_fingerprint(list, "threshold:wifi_disconnect")->id, "wifi-disconnect");
  EXPECT_EQ(find_playbook_for_fingerprint(list, "threshold:wifi")->id, "wifi-weak");
  EXPECT_EQ(find_playbook_for_fingerprint(list, "threshold:process_cpu")->id, "process-cpu-hog");
  EXPECT_EQ(find_playbook_for_fingerprint(list, "log:cbs")->id, "cbs-corrupt");
}

}  // namespace
}  // namespace mervane_lib::playbooks

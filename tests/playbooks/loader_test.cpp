/*
 * Tests load_playbooks_from and load_playbooks against a temporary data directory with or without
 * playbooks.yaml. A missing file or directory falls back to the built-in text's 24 playbooks; a
 * file equal to that text gives the compiled-in records, while any other file is parsed as its own
 * list. Failures are checked by the outermost step their error names, and load_playbooks must log
 * one ERROR per failure and return an empty list.
 */
#include "playbooks/loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "logging/sink.h"
#include "playbooks/builtin.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace mervane_lib::playbooks {
namespace {

namespace fs = std::filesystem;

class LoaderDir : public ::testing::Test {
public:
  void write(const std::string& text) { tmp_.write("playbooks.yaml", text); }

  test_support::TempDir tmp_;
  // Declared after tmp_, so it binds to an already constructed member.
  const fs::path& dir_ = tmp_.path();
};

TEST_F(LoaderDir, NoFileUsesTheBuiltInText) {
  auto list = load_playbooks_from(tmp_.str());
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(list->size(), 24u);
  // A data directory that does not exist yet behaves the same.
  auto missing = load_playbooks_from(tmp_.file("not-created"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size(), 24u);
}

// A seeded file is read as the built-in text; a file that differs from it in one byte is its own.
TEST_F(LoaderDir, TheSeededFileAndAnEditedOne) {
  write(std::string(BUILTIN_PLAYBOOKS_YAML));
  auto seeded = load_playbooks_from(tmp_.str());
  ASSERT_TRUE(seeded) << seeded.error().to_string();
  EXPECT_EQ(*seeded, builtin_playbook_records());

  std::string edited(BUILTIN_PLAYBOOKS_YAML);
  const std::string from = "title: Storage is running low";
  const size_t at = edited.find(from);
  ASSERT_NE(at, std::string::npos) << "the built-in text has no line \"" << from << "\" to edit";
  // One changed letter makes the file differ from the built-in text; the new title at index 0
  // shows the file itself was parsed.
  edited.replace(at, from.size(), "title: Storage is running lox");
  write(edited);
  auto list = load_playbooks_from(tmp_.str());
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 24u);
  EXPECT_EQ((*list)[0].title, "Storage is running lox");

  // Without its final line break the text still parses to the edited title, so a difference at the
  // very end is read as the file's own.
  edited.pop_back();  // the last line break
  write(edited);
  list = load_playbooks_from(tmp_.str());
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ((*list)[0].title, "Storage is running lox");
}

TEST_F(LoaderDir, TheDataDirectoryFileWins) {
  // A one-playbook file replaces the built-in list instead of adding to it.
  write("playbooks:\n  - id: mine\n    match: {fingerprint_prefix: \"threshold:\"}\n    title: T\n    summary: S\n"
        "    severity: info\n    steps: [a]\n");
  auto list = load_playbooks_from(tmp_.str());
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "mine");

  // An empty list is valid and gives no playbooks, not the built-in ones.
  write("playbooks: []\n");
  EXPECT_TRUE(load_playbooks_from(tmp_.str())->empty());
}

// Content that parses badly fails at "parse playbooks yaml"; bytes that are not UTF-8, a folder in
// the file's place or a 100 << 20 = 104,857,600-byte file fail earlier, at "read external
// playbooks".
TEST_F(LoaderDir, FailuresNameTheirStepOnly) {
  struct Case {
    const char* name;
    void (*arrange)(LoaderDir&);
    const char* outermost;
  } cases[] = {
      {"empty file", [](LoaderDir& d) { d.write(""); }, "parse playbooks yaml"},
      {"second document", [](LoaderDir& d) { d.write("playbooks: []\n---\nx: 1\n"); }, "parse playbooks yaml"},
      {"not UTF-8", [](LoaderDir& d) { d.write("playbooks: [\xFF]\n"); }, "read external playbooks"},
      {"a folder", [](LoaderDir& d) { fs::create_directory(d.dir_ / "playbooks.yaml"); }, "read external playbooks"},
      {"100 MB", [](LoaderDir& d) {
         d.write("playbooks: []\n");
         fs::resize_file(d.dir_ / "playbooks.yaml", 100u << 20);  // sparse: costs no disk
       },
       "read external playbooks"},
  };
  for (const auto& c : cases) {
    std::error_code ec;
    // Clears what the previous case left, the folder included; ec keeps a missing path from being
    // an error.
    fs::remove_all(dir_ / "playbooks.yaml", ec);
    c.arrange(*this);
    auto list = load_playbooks_from(tmp_.str());
    ASSERT_FALSE(list) << c.name;
    EXPECT_EQ(list.error().outermost(), c.outermost) << c.name;
  }
}

struct Recorded {
  std::string level, target, message;
};

class RecordingSink : public logging::Sink {
public:
  explicit RecordingSink(std::vector<Recorded>& out) : out_(out) {}
  void on_event(const logging::Event& e) override {
    out_.push_back({std::string(logging::level_name(e.level)), std::string(e.target), std::string(e.message)});
  }

private:
  // Refers to the test's vector, so the sink must be removed before that vector goes away.
  std::vector<Recorded>& out_;
};

TEST_F(LoaderDir, LoadPlaybooksLogsTheFailureAndGivesNothing) {
  std::vector<Recorded> events;
  std::vector<std::pair<logging::Filter, std::unique_ptr<logging::Sink>>> sinks;
  sinks.emplace_back(logging::Filter::parse("trace"), std::make_unique<RecordingSink>(events));
  // The trace filter lets every level through, so no logged failure is missed.
  logging::replace_sinks_for_testing(std::move(sinks));
  test_support::ScopedEnv env("MERVANE_DATA_DIR", tmp_.str());

  // With no file the built-in list loads and nothing is logged.
  EXPECT_EQ(load_playbooks().size(), 24u);
  EXPECT_TRUE(events.empty());

  // A playbook with only an id fails to parse; the call logs it and returns an empty list.
  write("playbooks:\n  - id: only-an-id\n");
  EXPECT_TRUE(load_playbooks().empty());
  fs::remove(dir_ / "playbooks.yaml");
  fs::create_directory(dir_ / "playbooks.yaml");
  EXPECT_TRUE(load_playbooks().empty());
  // Detaches the recording sink before events is read.
  logging::replace_sinks_for_testing({});

  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].level, "ERROR");
  EXPECT_EQ(events[0].target, "mervane_lib::playbooks");
  // Each message is a fixed prefix followed by the outermost failing step.
  EXPECT_EQ(events[0].message, "failed to load playbooks: parse playbooks yaml");
  EXPECT_EQ(events[1].message, "failed to load playbooks: read external playbooks");
}

}  // namespace
}  // namespace mervane_lib::playbooks

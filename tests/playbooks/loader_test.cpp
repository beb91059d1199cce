#include "playbooks/loader.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace mervane_lib::playbooks {
namespace {

namespace fs = std::filesystem;

class LoaderDir : public ::testing::Test {
public:
  void write(const std::string& text) { tmp_.write("playbooks.yaml", text); }

  test_support::TempDir tmp_;
  const fs::path& dir_ = tmp_.path();
};

TEST_F(LoaderDir, NoFileUsesTheBuiltInText) {
  auto list = load_playbooks_from(dir_);
  ASSERT_TRUE(list) << list.error().to_string();
  EXPECT_EQ(list->size(), 24u);
  // A data directory that does not exist yet behaves the same.
  auto missing = load_playbooks_from(dir_ / "not-created");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->size(), 24u);
}

TEST_F(LoaderDir, TheDataDirectoryFileWins) {
  write("playbooks:\n  - id: mine\n    match: {fingerprint_prefix: \"threshold:\"}\n    title: T\n    summary: S\n"
        "    severity: info\n    steps: [a]\n");
  auto list = load_playbooks_from(dir_);
  ASSERT_TRUE(list) << list.error().to_string();
  ASSERT_EQ(list->size(), 1u);
  EXPECT_EQ((*list)[0].id, "mine");

  write("playbooks: []\n");
  EXPECT_TRUE(load_playbooks_from(dir_)->empty());
}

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
    fs::remove_all(dir_ / "playbooks.yaml", ec);
    c.arrange(*this);
    auto list = load_playbooks_from(dir_);
    ASSERT_FALSE(list) << c.name;
    EXPECT_EQ(list.error().outermost(), c.outermost) << c.name;
  }
}

}  // namespace
}  // namespace mervane_lib::playbooks

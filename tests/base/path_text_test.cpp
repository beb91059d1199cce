/*
 * Checks the string-only path helpers join_path, expand_user_path_with,
 * collect_path_component_names and path_parent. Each is given its style explicitly, so both the
 * Windows and the POSIX rules are checked on any platform.
 */
#include "base/path_text.h"

#include <gtest/gtest.h>

namespace mervane_lib {
namespace {

TEST(JoinPath, SeparatorRuleOfEachStyle) {
  // On Windows a separator is added only if the folder lacks one of either kind, a name starting
  // with / keeps only the folder's drive, and a drive-qualified name replaces the folder. On POSIX
  // a backslash is an ordinary character and an absolute name replaces the folder. An empty folder
  // gives the name alone, and an empty name leaves a trailing separator.
  struct Case {
    const char* folder;
    const char* name;
    PathStyle style;
    const char* joined;
  } cases[] = {
      {"C:\\Users\\me", "Mervane", PathStyle::windows, "C:\\Users\\me\\Mervane"},
      {"C:\\Users\\me\\", "a", PathStyle::windows, "C:\\Users\\me\\a"},
      {"C:/Users/me/", "a", PathStyle::windows, "C:/Users/me/a"},
      {"C:\\Users\\me", "logs/app.log", PathStyle::windows, "C:\\Users\\me\\logs/app.log"},
      {"C:\\Users\\me", "", PathStyle::windows, "C:\\Users\\me\\"},
      {"", "a", PathStyle::windows, "a"},
      {"C:\\Users\\me", "/etc", PathStyle::windows, "C:/etc"},
      {"C:\\Users\\me", "D:\\x", PathStyle::windows, "D:\\x"},
      {"/home/me", "Mervane", PathStyle::posix, "/home/me/Mervane"},
      {"/home/me/", "a", PathStyle::posix, "/home/me/a"},
      {"/home/me\\", "a", PathStyle::posix, "/home/me\\/a"},
      {"/home/me", "", PathStyle::posix, "/home/me/"},
      {"/home/me", "/etc", PathStyle::posix, "/etc"},
      {".", "Mervane", PathStyle::posix, "./Mervane"},
  };
  // Each failure message names both inputs.
  for (const auto& c : cases) EXPECT_EQ(join_path(c.folder, c.name, c.style), c.joined) << c.folder << " + " << c.name;
}

TEST(ExpandUserPath, OnlyTildeAndTildeSlashExpand) {
  const std::optional<std::string> profile = "C:\\Users\\me";
  // Only a trimmed "~" or a "~/" prefix expands, while "~\\" and "~name" pass through. Surrounding
  // whitespace is trimmed even when nothing expands, and invalid UTF-8 becomes a replacement
  // character.
  struct Case {
    const char* in;
    const char* out;
  } windows[] = {
      {"~", "C:\\Users\\me"},
      {" ~ ", "C:\\Users\\me"},
      {"~/logs/app.log", "C:\\Users\\me\\logs/app.log"},
      {"~/", "C:\\Users\\me\\"},
      {"~\\logs", "~\\logs"},
      {"~name/x", "~name/x"},
      {" C:\\x ", "C:\\x"},
      {"", ""},
      {"a\xFF", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : windows) EXPECT_EQ(expand_user_path_with(c.in, profile, PathStyle::windows), c.out) << c.in;
  EXPECT_EQ(expand_user_path_with("~/a", "/home/me", PathStyle::posix), "/home/me/a");
  // With no profile available the text is trimmed but not expanded.
  EXPECT_EQ(expand_user_path_with(" ~/a ", std::nullopt, PathStyle::posix), "~/a");
}

TEST(PathText, ComponentsAndParents) {
  using V = std::vector<std::string>;
  // The drive, a UNC server and share, empty parts, "." and ".." are all dropped, and ".." does
  // not remove the name before it. On POSIX a backslash stays inside the name.
  EXPECT_EQ(collect_path_component_names("C:\\Windows\\.\\Logs\\..\\CBS.log", PathStyle::windows),
            (V{"Windows", "Logs", "CBS.log"}));
  EXPECT_EQ(collect_path_component_names("\\\\server\\share\\a//b\\", PathStyle::windows), (V{"a", "b"}));
  EXPECT_EQ(collect_path_component_names("/var//log/./x", PathStyle::posix), (V{"var", "log", "x"}));
  EXPECT_EQ(collect_path_component_names("a\\b", PathStyle::posix), (V{"a\\b"}));
  EXPECT_EQ(collect_path_component_names("", PathStyle::posix), V{});

  // A root or empty path has no parent, a bare name's parent is empty, and trailing or doubled
  // separators are skipped before the last component is removed.
  EXPECT_EQ(path_parent("D:\\x\\y.log", PathStyle::windows), "D:\\x");
  EXPECT_EQ(path_parent("D:\\y.log", PathStyle::windows), "D:\\");
  EXPECT_EQ(path_parent("D:\\", PathStyle::windows), std::nullopt);
  EXPECT_EQ(path_parent("y.log", PathStyle::posix), "");
  EXPECT_EQ(path_parent("/a//b//", PathStyle::posix), "/a");
  EXPECT_EQ(path_parent("/", PathStyle::posix), std::nullopt);
  EXPECT_EQ(path_parent("", PathStyle::posix), std::nullopt);
}

}  // namespace
}  // namespace mervane_lib

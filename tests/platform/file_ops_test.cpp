#include "platform/file_ops.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#ifdef _WIN32
#include "platform/win32/system_error.h"
#else
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#endif

#include "platform/files.h"
#include "platform/os_path.h"
#include "support/forked_child.h"
#include "support/temp_dir.h"

namespace mervane_lib::platform {
namespace {

namespace fs = std::filesystem;

TEST(FileOps, AppendCreatesAndGrows) {
  test_support::TempDir tmp;
  const std::string path = tmp.file("a.log");
  {
    auto f = AppendFile::open(path);
    ASSERT_TRUE(f.ok()) << f.error().to_string();
    EXPECT_EQ(*f->size(), 0u);
    ASSERT_TRUE(f->write_all("one\n").ok());
    EXPECT_EQ(*f->size(), 4u);
  }
  auto again = AppendFile::open(path);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(*again->size(), 4u);
  ASSERT_TRUE(again->write_all("two\n").ok());
  EXPECT_EQ(fs::file_size(path), 8u);
#ifndef _WIN32
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  EXPECT_FALSE(AppendFile::open(tmp.file("missing/dir/a.log")).ok());
}

TEST(FileOps, ReadWhileAnotherHandleAppends) {
  test_support::TempDir tmp;
  const std::string path = tmp.write("grow.log", "0123456789");
  auto writer = AppendFile::open(path);
  ASSERT_TRUE(writer.ok());
  auto reader = ReadOnlyFile::open(path);
  ASSERT_TRUE(reader.ok()) << reader.error().to_string();
  EXPECT_EQ(*reader->size(), 10u);
  ASSERT_TRUE(reader->seek(4).ok());
  char buf[64];
  EXPECT_EQ(std::string(buf, *reader->read(buf, 3)), "456");
  ASSERT_TRUE(writer->write_all("abc").ok());
  EXPECT_EQ(*reader->size(), 13u);
  EXPECT_EQ(std::string(buf, *reader->read(buf, sizeof buf)), "789abc");
  EXPECT_EQ(*reader->read(buf, sizeof buf), 0u);
  EXPECT_FALSE(ReadOnlyFile::open(tmp.file("missing.log")).ok());
}

TEST(FileOps, OnlyRegularFilesOpen) {
  test_support::TempDir tmp;
  std::vector<std::string> others;
#ifdef _WIN32
  others = {"NUL"};
#else
  // A FIFO without a writer: a blocking open would wait for one forever.
  const std::string fifo = tmp.file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  others = {fifo, "/dev/null", "/dev/zero"};
#endif
  for (const auto& path : others) {
    auto file = ReadOnlyFile::open(path);
    ASSERT_FALSE(file.ok()) << path;
    EXPECT_EQ(file.error().to_string(), kNotARegularFile) << path;
    // Appending to a FIFO without a reader fails at once with the system's error.
    EXPECT_FALSE(AppendFile::open(path).ok()) << path;
  }
  EXPECT_FALSE(ReadOnlyFile::open(tmp.path().string()).ok());
#ifndef _WIN32
  EXPECT_EQ(AppendFile::open("/dev/null").error().to_string(), kNotARegularFile);
#endif
}

TEST(FileOps, DirectoriesRenameAndRemove) {
  test_support::TempDir tmp;
  const std::string nested = tmp.file("x/y/z");
  ASSERT_TRUE(create_directories(nested).ok());
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(create_directories(nested).ok());
#ifndef _WIN32
  EXPECT_EQ(fs::status(tmp.file("x")).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  const std::string file = tmp.write("f", "data");
  EXPECT_FALSE(create_directories(file).ok());
  ASSERT_TRUE(rename_file(file, tmp.file("g")).ok());
  EXPECT_FALSE(fs::exists(file));
  ASSERT_TRUE(remove_file(tmp.file("g")).ok());
  EXPECT_FALSE(remove_file(tmp.file("g")).ok());
}

// An open file has the identity of the file its name names: the same through a hard link,
// another for another file.
TEST(FileOps, OpenFileTellsTheIdentityOfItsFile) {
  test_support::TempDir tmp;
  const std::string path = tmp.write("a.log", "one\n"), other = tmp.write("b.log", "one\n");
  std::error_code linked;
  fs::create_hard_link(path, tmp.file("a-link.log"), linked);
  ASSERT_FALSE(linked) << linked.message();
  auto file = ReadOnlyFile::open(path);
  ASSERT_TRUE(file.ok()) << file.error().to_string();
  const auto identity = file->identity();
  ASSERT_TRUE(identity.has_value());
  EXPECT_EQ(identity, file_identity(path));
  EXPECT_EQ(identity, file_identity(tmp.file("a-link.log")));
  EXPECT_EQ(identity, ReadOnlyFile::open(tmp.file("a-link.log"))->identity());
  const auto other_identity = file_identity(other);
  ASSERT_TRUE(other_identity.has_value());
  EXPECT_NE(identity, other_identity);
  EXPECT_EQ(ReadOnlyFile::open(other)->identity(), other_identity);
}

// A whole-file read stops at its cap, whether the file is found longer when opened or grows
// past the cap while it is read.
TEST(FileOps, WholeFileReadKeepsToItsCap) {
  test_support::TempDir tmp;
  const std::string path = tmp.write("ten.txt", "0123456789");
  struct Case {
    std::uint64_t cap;
    bool fits;
  } cases[] = {{kNoSizeCap, true}, {11, true}, {10, true}, {9, false}, {0, false}};
  for (const Case& c : cases) {
    auto text = read_whole_file(path, c.cap);
    if (c.fits) {
      ASSERT_TRUE(text.ok()) << c.cap << ": " << text.error().to_string();
      EXPECT_EQ(*text, "0123456789") << c.cap;
    } else {
      ASSERT_FALSE(text.ok()) << c.cap;
      EXPECT_EQ(text.error().to_string(), kFileTooLarge) << c.cap;
    }
  }
}

// Create-only never touches a file already there (the user may have edited it); replacing
// does. Neither leaves a temporary file behind.
TEST(FileOps, WholeFileWriteCreatesOnlyOrReplaces) {
  test_support::TempDir tmp;
  struct Case {
    const char* name;
    bool existing;
    WholeFileWrite mode;
    bool ok;
    const char* left;
  } cases[] = {
      {"new-create-only.yaml", false, WholeFileWrite::CreateOnly, true, "new\n"},
      {"old-create-only.yaml", true, WholeFileWrite::CreateOnly, false, "edited\n"},
      {"new-replaced.yaml", false, WholeFileWrite::Replace, true, "new\n"},
      {"old-replaced.yaml", true, WholeFileWrite::Replace, true, "new\n"},
  };
  for (const Case& c : cases) {
    const std::string path = c.existing ? tmp.write(c.name, "edited\n") : tmp.file(c.name);
    Status written = write_whole_file(path, "new\n", c.mode);
    EXPECT_EQ(written.ok(), c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(written.error().to_string(), kFileExists) << c.name;
    }
    EXPECT_EQ(*read_whole_file(path), c.left) << c.name;
  }
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(tmp.path())) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"new-create-only.yaml", "new-replaced.yaml", "old-create-only.yaml",
                                             "old-replaced.yaml"}));
#ifndef _WIN32
  // The program's own new files are owner-only; a file written for the user is not.
  struct stat st;
  ASSERT_EQ(::stat(tmp.file("new-create-only.yaml").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
#endif
}

// What a replacing write did to a read-only file in `folder` other than refuse it with the
// system's permission error and leave it as it was; empty when it did nothing else.
std::string read_only_file_fault(const std::filesystem::path& folder, WholeFileWrite mode) {
  const std::string path = (folder / "kept.json").string();
  std::ofstream(path, std::ios::binary) << "old";
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
#ifdef _WIN32
  const std::string refusal = win32::system_error(ERROR_ACCESS_DENIED).to_string();
#else
  const std::string refusal = "Permission denied (os error 13)";
#endif
  std::string fault;
  Status written = write_whole_file(path, "new", mode);
  if (written.ok()) fault += "written; ";
  if (!written.ok() && written.error().to_string() != refusal)
    fault += "failed with " + written.error().to_string() + "; ";
  if (*read_whole_file(path) != "old") fault += "changed; ";
  if ((fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none) fault += "made writable; ";
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "kept.json") fault += "left " + entry.path().filename().string() + "; ";
  }
  fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);
  return fault;
}

// What the replacing writes did to a read-only file in `folder` other than refuse it with the
// system's permission error and leave it as it was; empty when they did nothing else.
std::string read_only_file_fault(const std::filesystem::path& folder) {
  std::string fault;
  for (WholeFileWrite mode : {WholeFileWrite::Replace, WholeFileWrite::ReplaceEntry}) {
    const std::string found = read_only_file_fault(folder, mode);
    if (!found.empty()) fault += (mode == WholeFileWrite::Replace ? "replacing: " : "replacing the entry: ") + found;
  }
  return fault;
}

// Renaming a new file over a read-only one would go round its protection: it is refused, as
// opening it for writing is.
TEST(FileOps, ReplacingRefusesAReadOnlyFile) {
#ifdef _WIN32
  test_support::TempDir tmp;
  EXPECT_EQ(read_only_file_fault(tmp.path()), "");
#else
  if (::geteuid() != 0) {
    test_support::TempDir tmp;
    EXPECT_EQ(read_only_file_fault(tmp.path()), "");
    return;
  }
  // Root may write any file, so the refusal is seen by a user who may not.
  constexpr int kNoUser = 77;
  test_support::ForkedChild child([] {
    if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(kNoUser);
    std::string fault;
    try {
      test_support::TempDir tmp;
      fault = read_only_file_fault(tmp.path());
    } catch (const std::exception& e) {
      fault = e.what();
    }
    if (!fault.empty()) std::fprintf(stderr, "as user 65534: %s\n", fault.c_str());
    ::_exit(fault.empty() ? 0 : 1);
  });
  ASSERT_TRUE(child.started());
  const int status = child.wait();
  ASSERT_TRUE(WIFEXITED(status)) << status;
  if (WEXITSTATUS(status) == kNoUser) GTEST_SKIP() << "cannot become user 65534";
  EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

// The names in `folder` other than `kept`: what a write left behind.
std::vector<std::string> names_besides(const fs::path& folder, const std::vector<std::string>& kept) {
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(kept.begin(), kept.end(), name) == kept.end()) left.push_back(name);
  }
  return left;
}

// The program's own file is written through a new file renamed over it: a file there is
// replaced and keeps its permissions, a missing one is made.
TEST(FileOps, ReplacingAnEntryReplacesAFileOrMakesOne) {
  test_support::TempDir tmp;
  const std::string existing = tmp.write("existing.json", "old contents, longer than the new");
  const std::string missing = tmp.file("missing.json");
#ifndef _WIN32
  fs::permissions(existing, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  for (const std::string& path : {existing, missing}) {
    Status written = write_whole_file(path, "new", WholeFileWrite::ReplaceEntry);
    ASSERT_TRUE(written.ok()) << path << ": " << written.error().to_string();
    EXPECT_EQ(*read_whole_file(path), "new") << path;
  }
#ifndef _WIN32
  EXPECT_EQ(fs::status(existing).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
#endif
  EXPECT_EQ(names_besides(tmp.path(), {"existing.json", "missing.json"}), std::vector<std::string>{});
}

// A symbolic link at the name is itself replaced by the file: what it names is neither written
// nor made.
TEST(FileOps, ReplacingAnEntryReplacesALinkNotWhatItNames) {
  test_support::TempDir tmp;
  const std::string target = tmp.write("target.json", "someone else's");
  std::error_code no_links;
  fs::create_symlink(target, tmp.file("to-a-file"), no_links);
  if (no_links) GTEST_SKIP() << "this system makes no symbolic links here: " << no_links.message();
  fs::create_symlink(tmp.file("missing.json"), tmp.file("dangling"));
#ifndef _WIN32
  // A folder link is a folder to the rename of Windows, and devices are not files there.
  fs::create_directory(tmp.file("folder"));
  fs::create_directory_symlink(tmp.file("folder"), tmp.file("to-a-folder"));
  fs::create_symlink("/dev/zero", tmp.file("to-a-device"));
#endif
  std::vector<std::string> links;
  for (const auto& entry : fs::directory_iterator(tmp.path()))
    if (fs::is_symlink(entry.symlink_status())) links.push_back(entry.path().filename().string());
  for (const std::string& name : links) {
    Status written = write_whole_file(tmp.file(name), "new", WholeFileWrite::ReplaceEntry);
    ASSERT_TRUE(written.ok()) << name << ": " << written.error().to_string();
    EXPECT_EQ(fs::symlink_status(tmp.file(name)).type(), fs::file_type::regular) << name;
    EXPECT_EQ(*read_whole_file(tmp.file(name)), "new") << name;
  }
  EXPECT_EQ(*read_whole_file(target), "someone else's");
  std::vector<std::string> kept = links;
  kept.insert(kept.end(), {"target.json", "folder"});
  EXPECT_EQ(names_besides(tmp.path(), kept), std::vector<std::string>{});
#ifndef _WIN32
  EXPECT_TRUE(fs::is_empty(tmp.file("folder")));
#endif
}

#ifndef _WIN32
// A FIFO, which opening for writing would wait on until a reader came, and a socket, which
// cannot be opened at all, are replaced without being opened.
TEST(FileOps, ReplacingAnEntryReplacesNodesWithoutOpeningThem) {
  test_support::TempDir tmp;
  const std::string fifo = tmp.file("fifo"), socket_path = tmp.file("socket");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  for (const std::string& path : {fifo, socket_path}) {
    Status written = write_whole_file(path, "new", WholeFileWrite::ReplaceEntry);
    ASSERT_TRUE(written.ok()) << path << ": " << written.error().to_string();
    EXPECT_EQ(fs::symlink_status(path).type(), fs::file_type::regular) << path;
    EXPECT_EQ(*read_whole_file(path), "new") << path;
  }
  ::close(listener);
  EXPECT_EQ(names_besides(tmp.path(), {"fifo", "socket"}), std::vector<std::string>{});
}
#endif

// A folder is not the program's file to replace: the write fails with the system's error and
// leaves it, and whatever it holds, as it was.
TEST(FileOps, ReplacingAnEntryRefusesAFolder) {
  test_support::TempDir tmp;
  const std::string folder = tmp.file("cli-control.json");
  tmp.write("cli-control.json/inside", "kept");
  Status written = write_whole_file(folder, "new", WholeFileWrite::ReplaceEntry);
  ASSERT_FALSE(written.ok());
#ifdef _WIN32
  EXPECT_EQ(written.error().to_string(), win32::system_error(ERROR_ACCESS_DENIED).to_string());
#else
  EXPECT_EQ(written.error().to_string(), "Is a directory (os error 21)");
#endif
  EXPECT_EQ(*read_whole_file(tmp.file("cli-control.json/inside")), "kept");
  EXPECT_EQ(names_besides(tmp.path(), {"cli-control.json"}), std::vector<std::string>{});
}

// The system would read a path only up to a NUL character, and so act on the file or folder of
// the text before it; every facility refuses such a text instead, and the file system is left
// exactly as it was.
TEST(FileOps, PathsHoldingNulNameNoFile) {
  test_support::TempDir tmp;
  const std::string file = tmp.write("logs/CBS.log", "text\n");
  const std::string folder = tmp.file("logs");
  const std::string other = tmp.write("other.log", "other\n");
  const std::string nul("\0", 1);
  const std::string nul_file = file + nul + ".ignored", nul_folder = folder + nul + "x";
  auto refused = [](const auto& result) { return !result.ok() && result.error().to_string() == kPathWithNul; };
  const std::string bytes = "new\n";
  struct Case {
    const char* operation;
    bool refused;
  } cases[] = {
      {"ReadOnlyFile::open", refused(ReadOnlyFile::open(nul_file))},
      {"AppendFile::open", refused(AppendFile::open(nul_file))},
      {"read_whole_file", refused(read_whole_file(nul_file))},
      {"write_whole_file create-only", refused(write_whole_file(nul_file, bytes, WholeFileWrite::CreateOnly))},
      {"write_whole_file replacing", refused(write_whole_file(nul_file, bytes, WholeFileWrite::Replace))},
      {"remove_file", refused(remove_file(nul_file))},
      {"rename_file from", refused(rename_file(nul_file, tmp.file("moved.log")))},
      {"rename_file to", refused(rename_file(other, nul_file))},
      {"replace_file from", refused(replace_file(nul_file, other))},
      {"replace_file to", refused(replace_file(other, nul_file))},
      {"create_directories", refused(create_directories(folder + "/new" + nul + "x"))},
      {"list_directory", refused(list_directory(nul_folder))},
      {"path_kind of a file", path_kind(nul_file) == PathKind::Missing},
      {"path_kind of a folder", path_kind(nul_folder) == PathKind::Missing},
      {"file_size", !file_size(nul_file).has_value()},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.refused) << c.operation;

  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(tmp.path()))
    left.push_back(fs::relative(entry.path(), tmp.path()).generic_string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"logs", "logs/CBS.log", "other.log"}));
  EXPECT_EQ(*read_whole_file(file), "text\n");
  EXPECT_EQ(*read_whole_file(other), "other\n");
}

}  // namespace
}  // namespace mervane_lib::platform

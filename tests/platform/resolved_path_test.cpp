/*
 * Checks paths_name_same_place on path pairs built in a temporary directory: identical paths, .
 * and .. segments, missing files, links to a file or a folder, and case differences, which match
 * on Windows only. Each pair is checked in both orders. Links are made only while no link creation
 * has failed, and cases marked needs_links are skipped once one fails.
 */
#include "platform/files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace mervane_lib::platform {
namespace {

namespace fs = std::filesystem;

TEST(PathMetadata, PathsNameTheSamePlaceOnceResolved) {
  test_support::TempDir tmp;
  const std::string db = tmp.write("data/store.db", "x");
  const std::string data = tmp.file("data");
  // Holds the first link failure; each later link is tried only while it is clear.
  std::error_code no_links;
  fs::create_directory_symlink(data, tmp.file("linked-data"), no_links);
  if (!no_links) fs::create_symlink(db, tmp.file("link.db"), no_links);
#ifndef _WIN32
  // Links to a missing file, one relative to the link's folder and one through another link.
  if (!no_links) fs::create_symlink("data/store.db-wal", tmp.file("wal.link"), no_links);
  // wal.link is relative, so it resolves from its own folder to data/store.db-wal, which never
  // exists; chained.link adds a second hop before that missing file.
  if (!no_links) fs::create_symlink(tmp.file("wal.link"), tmp.file("chained.link"), no_links);
#endif
  struct Case {
    std::string a, b;
    bool same;
    bool needs_links;
  };
  // Pieces joined by hand with this separator keep their "." segments as written.
  const std::string sep(1, static_cast<char>(fs::path::preferred_separator));
  const Case cases[] = {
      {db, db, true, false},
      {db, data + sep + "." + sep + "store.db", true, false},
      {db, tmp.file("data/../data/store.db"), true, false},
      {db, tmp.file("data/other.db"), false, false},
      {data + sep + "store.db-wal", data + sep + "." + sep + "store.db-wal", true, false},  // missing files
      {data + sep + "store.db-wal", data + sep + "store.db-shm", false, false},
      {db, tmp.file("link.db"), true, true},
      {db, tmp.file("linked-data/store.db"), true, true},
      {data + sep + "store.db-wal", tmp.file("linked-data/store.db-wal"), true, true},
#ifdef _WIN32
      {db, tmp.file("DATA/STORE.DB"), true, false},
      {data + sep + "store.db-wal", tmp.file("Data/Store.DB-WAL"), true, false},
#else
      {db, tmp.file("data/STORE.DB"), false, false},
      {data + sep + "store.db-wal", tmp.file("wal.link"), true, true},
      {data + sep + "store.db-wal", tmp.file("chained.link"), true, true},
      {tmp.file("wal.link"), tmp.file("linked-data/store.db-wal"), true, true},
      {data + sep + "store.db-shm", tmp.file("wal.link"), false, true},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    // Without links those cases cannot be built, so they are skipped rather than failed.
    if (c.needs_links && no_links) continue;  // no symbolic links for this user
    EXPECT_EQ(paths_name_same_place(c.a, c.b), c.same);
    // Checked both ways, since the answer must not depend on argument order.
    EXPECT_EQ(paths_name_same_place(c.b, c.a), c.same);
  }
}

}  // namespace
}  // namespace mervane_lib::platform

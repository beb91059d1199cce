/*
 * Tests how plan_file_read handles one file met under several names: it chooses the start kind,
 * the start offset, which name reads, and which names have their issue offsets cleared. It also
 * tests how cursor_moves turns that plan and the end reached into cursor writes. Names are watched
 * texts, hidden watched texts, or stored cursors no longer watched. A cursor's fingerprint holds
 * the text of the name that read the file last.
 */
#include "collectors/filelog/file_read_plan.h"

#include <gtest/gtest.h>

namespace mervane_lib::collectors::filelog {
namespace {

// Names of one file: "w" a watched text, "s" a stored cursor's text no longer watched, "h" a
// watched text whose source is hidden.
FileName name(const char* kind, std::string path, std::optional<std::int64_t> offset = std::nullopt,
              std::optional<std::string> fingerprint = std::nullopt) {
  // Watched unless the kind is "s" and hidden only for "h". A cursor exists only when an offset is
  // given, and its fingerprint is the text of the reading name.
  const std::string k = kind;
  std::optional<StoredCursor> cursor;
  if (offset) cursor = StoredCursor{*offset, std::move(fingerprint)};
  return FileName{std::move(path), k != "s", k == "h", std::move(cursor)};
}

// A cursor equal to the size still reads on, and any cursor past the size is stale. When cursors
// exist but none lies within the file, the plan is a rewrite from 0 that clears every name.
TEST(FileReadPlan, OneFileUnderSeveralNames) {
  struct Case {
    const char* what;
    std::vector<FileName> names;
    std::int64_t size;
    FileReadPlan plan;
  } cases[] = {
      {"one name met for the first time is measured", {name("w", "a")}, 10, {ReadStart::Measure, 0, 0, {}}},
      {"names with no cursor: measured, under the first", {name("w", "other.log"), name("w", "CBS.log")}, 10,
       {ReadStart::Measure, 0, 0, {}}},
      {"one name read on", {name("w", "a", 4)}, 10, {ReadStart::ReadOn, 4, 0, {}}},
      {"one name past the end: rewritten", {name("w", "a", 40)}, 10, {ReadStart::Rewritten, 0, 0, {0}}},
      {"a cursor at the very end is within the file", {name("w", "a", 10)}, 10, {ReadStart::ReadOn, 10, 0, {}}},
      // A link moved from a longer file to this one: its cursor says nothing of this file.
      {"a stale cursor beside one within the file",
       {name("w", "current.log", 5000), name("w", "app.log", 300)}, 400, {ReadStart::ReadOn, 300, 1, {0}}},
      {"a stale cursor of a name no longer watched",
       {name("w", "L/CBS.log", 100), name("s", "LL/CBS.log", 9000, "L/CBS.log")}, 150,
       {ReadStart::ReadOn, 100, 0, {1}}},
      // Every name's issues have offsets in the old, longer file.
      {"a rewrite found under several names clears every source",
       {name("w", "logs/x.log"), name("w", "logs//x.log", 5100)}, 50, {ReadStart::Rewritten, 0, 1, {0, 1}}},
      {"a rewrite with a stored name", {name("w", "a", 900), name("s", "b", 900, "a")}, 10,
       {ReadStart::Rewritten, 0, 0, {0, 1}}},
      {"the furthest cursor within the file, of a name no longer watched",
       {name("w", "logs//x.log", 100, "logs/x.log"), name("s", "logs/x.log", 300)}, 400,
       {ReadStart::ReadOn, 300, 0, {}}},
      {"a name added in front does not take the file", {name("w", "hard.log"), name("w", "app.log", 100)}, 200,
       {ReadStart::ReadOn, 100, 1, {}}},
      {"... nor in the passes after", {name("w", "hard.log", 200, "app.log"), name("w", "app.log", 200)}, 300,
       {ReadStart::ReadOn, 200, 1, {}}},
      {"... nor in the other order", {name("w", "app.log", 200), name("w", "hard.log", 200, "app.log")}, 300,
       {ReadStart::ReadOn, 200, 0, {}}},
      {"the name that read further keeps the file",
       {name("w", "app.log", 120), name("w", "hard.log", 200, "other")}, 300, {ReadStart::ReadOn, 200, 1, {}}},
      {"a rewrite keeps the name that read last", {name("w", "a", 90, "b"), name("w", "b", 90)}, 10,
       {ReadStart::Rewritten, 0, 1, {0, 1}}},
      {"an ignored name gives the file to one that is not",
       {name("h", "L/CBS.log", 100), name("w", "L//CBS.log", 100, "L/CBS.log")}, 200,
       {ReadStart::ReadOn, 100, 1, {}}},
      {"... also when the ignored name read further", {name("h", "a", 150), name("w", "b", 100, "a")}, 200,
       {ReadStart::ReadOn, 150, 1, {}}},
      {"... also at the first sight", {name("h", "a"), name("w", "b")}, 200, {ReadStart::Measure, 0, 1, {}}},
      {"every name hidden: the usual order", {name("h", "a", 10, "b"), name("h", "b", 10)}, 20,
       {ReadStart::ReadOn, 10, 1, {}}},
      {"names that agree and both read last: the list's order", {name("w", "a", 10), name("w", "b", 10)}, 20,
       {ReadStart::ReadOn, 10, 0, {}}},
      {"a stored name is never the reader", {name("w", "a", 10, "b"), name("s", "b", 10)}, 20,
       {ReadStart::ReadOn, 10, 0, {}}},
  };
  // In "a stale cursor beside one within the file", 5000 lies past the 400-byte end, so name 0 is
  // cleared and name 1 reads on from 300.
  for (const Case& c : cases) EXPECT_EQ(plan_file_read(c.names, c.size), c.plan) << c.what;
}

// cursor_moves gives each name the end reached. The reader's move carries no fingerprint and every
// other name carries the reader's text. Only names whose offset or mark would change are written.
TEST(FileReadPlan, EveryNameMovesWithTheFileMarkedWithItsReader) {
  struct Case {
    const char* what;
    std::vector<FileName> names;
    FileReadPlan plan;
    std::int64_t end;
    std::vector<CursorMove> moves;
  } cases[] = {
      {"measured", {name("w", "a"), name("w", "b")}, {ReadStart::Measure, 0, 0, {}}, 10,
       {{"a", 10, std::nullopt}, {"b", 10, "a"}}},
      {"read on, a stored name too",
       {name("w", "a", 4), name("w", "b", 4, "a"), name("s", "c", 2)}, {ReadStart::ReadOn, 4, 0, {}}, 9,
       {{"a", 9, std::nullopt}, {"b", 9, "a"}, {"c", 9, "a"}}},
      {"nothing new, names agree: nothing written",
       {name("w", "a", 4), name("w", "b", 4, "a")}, {ReadStart::ReadOn, 4, 0, {}}, 4, {}},
      {"nothing new, the reader changed", {name("h", "a", 4), name("w", "b", 4, "a")}, {ReadStart::ReadOn, 4, 1, {}},
       4, {{"a", 4, "b"}, {"b", 4, std::nullopt}}},
      {"nothing new, one name stale", {name("w", "a", 4), name("w", "b", 40)}, {ReadStart::ReadOn, 4, 0, {1}}, 4,
       {{"b", 4, "a"}}},
      {"a lone name's fingerprint is cleared", {name("w", "a", 4, "gone")}, {ReadStart::ReadOn, 4, 0, {}}, 4,
       {{"a", 4, std::nullopt}}},
  };
  // In "nothing new, the reader changed", hidden a hands reading to b, so a is marked with b and
  // b's mark is cleared, and both stay at 4.
  for (const Case& c : cases) EXPECT_EQ(cursor_moves(c.names, c.plan, c.end), c.moves) << c.what;
}

}  // namespace
}  // namespace mervane_lib::collectors::filelog

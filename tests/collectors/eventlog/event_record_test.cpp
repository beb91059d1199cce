/*
 * Checks the small string helpers that the event collector uses instead of an XML parser, and the
 * event record built from them. xml_element_text and xml_attribute_value are plain string
 * searches, so the cases pin down their prefix matches, quote handling and the absence of entity
 * decoding. split_events cuts utility output into complete Event elements, and read_event turns
 * each into an EventRecord with defaults for missing parts. The last tests check truncation of
 * long XML, level words and the query arguments.
 */
#include "collectors/eventlog/event_record.h"

#include <gtest/gtest.h>

#include "collectors/eventlog/xml_text.h"

namespace mervane_lib::collectors::eventlog {
namespace {

TEST(XmlText, ElementText) {
  // Text is trimmed, the trailing escaped character included. A self-closed or unterminated
  // element gives nullopt. Only the first occurrence counts, so a self-closed Provider hides the
  // later one, and CDATA and entities come back as written.
  struct Case {
    const char* xml;
    const char* name;
    std::optional<std::string> text;
  } cases[] = {
      {"<EventID>41</EventID>", "EventID", "41"},
      {"<EventID Qualifiers='16384'> 7036 </EventID>", "EventID", "7036"},
      {"<Level/>", "Level", std::nullopt},
      {"<Level>4", "Level", std::nullopt},
      {"<Level", "Level", std::nullopt},
      {"<Provider Name='x'/><Provider>Text</Provider>", "Provider", std::nullopt},
      // A prefix match: "<Event" stops at "<EventID".
      {"<EventID>1</EventID><Event>2</Event>", "Event", "1</EventID><Event>2"},
      {"<Level>\n\t3\u3000</Level>", "Level", "3"},
      {"<Data><![CDATA[a &amp; b]]></Data>", "Data", "<![CDATA[a &amp; b]]>"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_element_text(c.xml, c.name), c.text) << c.xml;
}

TEST(XmlText, AttributeValue) {
  // The attribute must sit in the first element with that name, and 'Name=' is also found at the
  // end of a longer attribute name. Double-quoted values are looked for before single-quoted ones.
  struct Case {
    const char* xml;
    std::optional<std::string> value;
  } cases[] = {
      {"<Provider Name=\"Microsoft-Windows-Kernel-Power\" Guid='{x}'/>", "Microsoft-Windows-Kernel-Power"},
      {"<Provider Name='single'/>", "single"},
      {"<Provider EventSourceName=\"src\" Name=\"real\"/>", "src"},  // found at the end of a longer name
      {"<Provider Name='a' Name=\"b\"/>", "b"},                      // double quote form is tried first
      {"<Provider Name=\"open/>", std::nullopt},
      {"<Provider Name=unquoted/>", std::nullopt},
      {"<Provider/><X Name='later'/>", std::nullopt},
      {"<Provider Name=\"a &amp; b\"/>", "a &amp; b"},
      {"<Provider Name=\"\"/>", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xml_attribute_value(c.xml, "Provider", "Name"), c.value) << c.xml;
}

TEST(XmlText, WordsAndPieces) {
  // Punctuation turns into spaces one for one and ASCII letters are lowered, so separator runs
  // keep their length, as with the three spaces after 'http'.
  EXPECT_EQ(normalize_event_text("<Event xmlns='http://x'>Ab9\xC3\xA9!"), " event xmlns  http   x  ab9  ");
  // Only ASCII digits are kept; the escaped trailing bytes add nothing.
  EXPECT_EQ(keep_ascii_digits("a1b2\xD9\xA3"), "12");
  // Gives the last piece after any '-', '/' or '\'; a trailing separator gives an empty string.
  EXPECT_EQ(split_next_back("Microsoft-Windows-Kernel-Power"), "Power");
  EXPECT_EQ(split_next_back("a/b\\c"), "c");
  EXPECT_EQ(split_next_back("NoSeparators"), "NoSeparators");
  EXPECT_EQ(split_next_back("ends-"), "");
  // At most eight whitespace-separated words are collected, in order, and blank input gives none.
  auto words = collect_words_limited("  a b  c d e f g h i j ", 8);
  ASSERT_EQ(words.size(), 8u);
  EXPECT_EQ(words.front(), "a");
  EXPECT_EQ(words.back(), "h");
  EXPECT_EQ(collect_words_limited("one", 8).size(), 1u);
  EXPECT_TRUE(collect_words_limited("   ", 8).empty());
}

TEST(EventRecord, SplitsAndReadsEvents) {
  // split_events ignores text before the first Event and a trailing Event that never closes.
  const std::string out =
      "noise<Event xmlns='x'><System><Provider Name='Disk'/><EventID>7</EventID><Level>2</Level>"
      "<TimeCreated SystemTime='2026-01-01T00:00:00.000Z'/><EventRecordID>99</EventRecordID></System></Event>"
      "<Event><System><Provider>Text Provider</Provider><EventID>x</EventID></System></Event>"
      "<Event><System><EventID>41</EventID><Level>abc</Level><EventRecordID>-5</EventRecordID>"
      "<TimeCreated SystemTime=''/></System></Event>"
      "<Event><System><EventID>5</EventID>";  // unterminated: dropped
  const auto events = split_events(out);
  ASSERT_EQ(events.size(), 3u);

  auto first = read_event(events[0]);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->event_id, 7u);
  EXPECT_EQ(first->provider, "Disk");
  // Level 2 becomes the word error. Record number and time come from their elements, and xml keeps
  // the whole event.
  EXPECT_EQ(first->level_word, "error");
  EXPECT_EQ(first->record_number, 99);
  EXPECT_EQ(first->time, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(first->xml, std::string(events[0]));

  EXPECT_FALSE(read_event(events[1]).has_value());  // no digits in the event id

  // With no provider it reads 'Unknown'. A non-numeric level counts as info, a negative record
  // number is kept, and an empty SystemTime stays empty.
  auto third = read_event(events[2]);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->provider, "Unknown");
  EXPECT_EQ(third->level_word, "info");
  EXPECT_EQ(third->record_number, -5);
  EXPECT_EQ(third->time, "");

  // Element text is used when there is no Name attribute. A missing record number gives 0.
  auto text_provider = read_event("<Event><Provider>Text Provider</Provider><EventID>1</EventID></Event>");
  EXPECT_EQ(text_provider->provider, "Text Provider");
  EXPECT_EQ(text_provider->record_number, 0);
  EXPECT_FALSE(text_provider->time.empty());  // now, in the system's own form
  // An event id past the u32 range rejects the event, while a record number too large gives 0.
  EXPECT_FALSE(read_event("<Event><EventID>4294967296</EventID></Event>").has_value());
  EXPECT_EQ(read_event("<Event><EventID>1</EventID><EventRecordID>99999999999999999999</EventRecordID></Event>")
                ->record_number,
            0);
}

TEST(EventRecord, LongXmlIsCutAtACharacterBoundary) {
  // The body has limit-1 bytes before a two-byte character, so a cut at the limit would split it.
  // The xml keeps limit-1 bytes and then the appended marker bytes.
  const std::string head = "<Event><EventID>1</EventID>";
  std::string body = head + std::string(kEventXmlLimit - head.size() - 1, 'x') + "\xC3\xA9" + std::string(500, 'y') +
                     "</Event>";
  auto r = read_event(body);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->xml, body.substr(0, kEventXmlLimit - 1) + "\xE2\x80\xA6");
  // Input of exactly kEventXmlLimit bytes is kept whole, with no marker.
  std::string exact = head + std::string(kEventXmlLimit - head.size() - 8, 'x') + "</Event>";
  ASSERT_EQ(exact.size(), kEventXmlLimit);
  EXPECT_EQ(read_event(exact)->xml, exact);
}

TEST(EventRecord, LevelWordsAndQueryArguments) {
  // Only levels 1 to 3 have their own words; 0, 4 and a missing level all read as info.
  EXPECT_EQ(level_word(1), "critical");
  EXPECT_EQ(level_word(2), "error");
  EXPECT_EQ(level_word(3), "warning");
  EXPECT_EQ(level_word(0), "info");
  EXPECT_EQ(level_word(4), "info");
  EXPECT_EQ(level_word(std::nullopt), "info");
  // The channel name is its own argument right after 'qe', and the filter keeps levels 1 to 3.
  EXPECT_EQ(event_query_arguments("System"),
            (std::vector<std::string>{"qe", "System", "/c:40", "/rd:true", "/f:xml",
                                      "/q:*[System[(Level=1 or Level=2 or Level=3)]]"}));
}

}  // namespace
}  // namespace mervane_lib::collectors::eventlog

/*
 * Checks how one channel's XML output becomes findings. findings_from_channel_output keeps events
 * above the stored bookmark that are not informational, and it reports the highest record seen and
 * whether the bookmark should be stored. With no bookmark, or when the log restarts below it, a
 * pass only sets a baseline. Each finding takes its texts from a matching playbook or from
 * defaults built from provider, event id and level; event_category, event_playbook and the
 * channel-name guard are also checked on their own.
 */
#include "collectors/eventlog/event_findings.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "playbooks/loader.h"
#include "support/counting_playbooks.h"

namespace mervane_lib::collectors::eventlog {
namespace {

using playbooks::Playbook;

// Builds one event in the utility's shape. The fixed default time keeps observed_at and evidence
// predictable.
std::string event_xml(std::int64_t record, std::uint32_t id, const std::string& provider, int level,
                      const std::string& time = "2026-03-01T10:00:00.0000000Z") {
  return fmt::format(
      "<Event xmlns='http://schemas.microsoft.com/win/2004/08/events/event'><System><Provider Name='{}'/>"
      "<EventID Qualifiers='0'>{}</EventID><Level>{}</Level><TimeCreated SystemTime='{}'/>"
      "<EventRecordID>{}</EventRecordID><Channel>System</Channel></System></Event>",
      provider, id, level, time, record);
}

// Sets kind and the optional event id, provider and level; title, summary, steps and a fixed info
// severity are derived from the id.
Playbook event_playbook_of(std::string id, std::optional<std::uint32_t> event_id, std::optional<std::string> provider,
                           std::optional<std::string> level, std::string kind = "event") {
  Playbook p;
  p.id = id;
  p.match.kind = kind;
  p.match.event_id = event_id;
  p.match.provider = provider;
  p.match.level = level;
  p.title = "title of " + id;
  p.summary = "summary of " + id;
  p.severity = "info";
  p.steps = {"step of " + id};
  return p;
}

// The playbook source is asked only when a finding is built. Baseline passes, passes with nothing
// newer and informational events never ask.
TEST(EventFindings, AskForPlaybooksOnlyForAReportedEvent) {
  test_support::CountingPlaybooks playbooks;
  const std::string out = event_xml(120, 41, "Microsoft-Windows-Kernel-Power", 1);
  findings_from_channel_output("System", std::nullopt, out, playbooks.source());
  findings_from_channel_output("System", 120, out, playbooks.source());
  // Record 120 is newer, but its level 4 drops it before any playbook is needed.
  findings_from_channel_output("System", 119, event_xml(120, 1, "Info-Provider", 4), playbooks.source());
  EXPECT_EQ(playbooks.asked(), 0);
  // With bookmark 119, record 120 at level 1 becomes one finding, and the source is asked once.
  EXPECT_EQ(findings_from_channel_output("System", 119, out, playbooks.source()).findings.size(), 1u);
  EXPECT_EQ(playbooks.asked(), 1);
}

TEST(EventFindings, FirstMeetingOnlyMeasures) {
  const std::string out = event_xml(120, 41, "Microsoft-Windows-Kernel-Power", 1) + event_xml(118, 7, "Disk", 2);
  // The baseline takes the highest record, 120, and store_bookmark is true so the baseline is
  // saved.
  auto r = findings_from_channel_output("System", std::nullopt, out, {});
  EXPECT_TRUE(r.findings.empty());
  EXPECT_TRUE(r.store_bookmark);
  EXPECT_EQ(r.max_record, 120);

  // Empty output still stores a bookmark, at record 0.
  auto empty = findings_from_channel_output("System", std::nullopt, "", {});
  EXPECT_TRUE(empty.store_bookmark);
  EXPECT_EQ(empty.max_record, 0);
}

TEST(EventFindings, OnlyEventsAboveTheBookmarkAndNotInfo) {
  const std::string out = event_xml(123, 41, "Microsoft-Windows-Kernel-Power", 1) +
                          event_xml(122, 1, "Info-Source", 4) +
                          "<Event><EventID>none</EventID><Level>2</Level><EventRecordID>999</EventRecordID></Event>" +
                          event_xml(120, 7, "Disk", 2) + event_xml(119, 9, "Old", 2);
  // With bookmark 120, record 123 is new and critical, and 122 is info. The event with id 'none'
  // has no digits and is skipped, so its record 999 does not raise max_record. Records 120 and 119
  // are not above the bookmark.
  auto r = findings_from_channel_output("System", 120, out, {});
  ASSERT_EQ(r.findings.size(), 1u);
  EXPECT_EQ(r.findings[0].title, "Power (Event 41)");
  EXPECT_EQ(r.max_record, 123);
  EXPECT_TRUE(r.store_bookmark);

  // Nothing lies above 123, so store_bookmark is false and the stored value stays; max_record
  // still reports 123.
  auto nothing_new = findings_from_channel_output("System", 123, out, {});
  EXPECT_TRUE(nothing_new.findings.empty());
  EXPECT_FALSE(nothing_new.store_bookmark);
  EXPECT_EQ(nothing_new.max_record, 123);
}

TEST(EventFindings, ClearedLogStartsAfresh) {
  const std::string out = event_xml(3, 41, "Microsoft-Windows-Kernel-Power", 1) + event_xml(2, 7, "Disk", 2);
  // The highest record, 3, is below the bookmark 5000, which is read as a cleared log. The pass
  // gives no findings and resets the bookmark to 3.
  auto r = findings_from_channel_output("System", 5000, out, {});
  EXPECT_TRUE(r.findings.empty());
  EXPECT_TRUE(r.store_bookmark);
  EXPECT_EQ(r.max_record, 3);
  // The next pass then reports what is new after the fresh baseline.
  auto next = findings_from_channel_output("System", 3, event_xml(4, 7, "Disk", 2) + out, {});
  ASSERT_EQ(next.findings.size(), 1u);
  EXPECT_EQ(next.max_record, 4);
}

TEST(EventFindings, DefaultTexts) {
  // The playbook list is empty, so every text comes from the defaults.
  auto r = findings_from_channel_output("System", 1, event_xml(2, 41, "Microsoft-Windows-Kernel-Power", 1), {});
  ASSERT_EQ(r.findings.size(), 1u);
  const Finding& f = r.findings[0];
  // The title takes the last dash-separated piece of the provider, here Power, followed by the
  // event id.
  EXPECT_EQ(f.title, "Power (Event 41)");
  EXPECT_EQ(f.summary, "Windows logged a critical from Microsoft-Windows-Kernel-Power on channel System.");
  // Level 1 maps to critical severity, and this power provider with event 41 maps to stability.
  EXPECT_EQ(f.severity, Severity::critical);
  EXPECT_EQ(f.category, Category::stability);
  EXPECT_EQ(f.source, "eventlog:System");
  EXPECT_EQ(f.observed_at, "2026-03-01T10:00:00.0000000Z");
  // Event findings carry no ingest offset and are not triage candidates.
  EXPECT_FALSE(f.ingest_offset.has_value());
  EXPECT_FALSE(f.triage_candidate);
  EXPECT_EQ(f.steps, (std::vector<std::string>{"Review Technical details for the provider and Event ID.",
                                               "Update Windows and related drivers if this repeats.",
                                               "Use Copy for IT to share a summary with support."}));
  // The fingerprint joins 'event', the lowercased provider, the event id and the first eight words
  // of the normalized XML with underscores.
  EXPECT_EQ(f.fingerprint,
            "event:microsoft-windows-kernel-power:41:event_xmlns_http_schemas_microsoft_com_win_2004");
  // The evidence is a header of channel, provider, event id, level word and time, then a blank
  // line, then the raw XML.
  EXPECT_EQ(f.evidence, "Channel: System\nProvider: Microsoft-Windows-Kernel-Power\nEvent ID: 41\nLevel: critical\n"
                        "Time: 2026-03-01T10:00:00.0000000Z\n\n" +
                            event_xml(2, 41, "Microsoft-Windows-Kernel-Power", 1));

  // Level 2 maps to warning severity. The provider has no separator, so the whole name starts the
  // title.
  auto error = findings_from_channel_output("Application", 1, event_xml(2, 1000, "Application Error", 2), {});
  EXPECT_EQ(error.findings[0].summary, "Windows logged a error from Application Error on channel Application.");
  EXPECT_EQ(error.findings[0].severity, Severity::warning);
  EXPECT_EQ(error.findings[0].title, "Application Error (Event 1000)");

  // With no Provider element the provider is 'Unknown'. An empty SystemTime leaves observed_at
  // unset, while the evidence keeps an empty Time line.
  auto unknown = findings_from_channel_output("System", 1, "<Event><EventID>41</EventID><Level>1</Level>"
                                                           "<EventRecordID>5</EventRecordID>"
                                                           "<TimeCreated SystemTime=''/></Event>", {});
  EXPECT_EQ(unknown.findings[0].title, "Unknown (Event 41)");
  EXPECT_EQ(unknown.findings[0].fingerprint.rfind("event:unknown:41:", 0), 0u);
  EXPECT_FALSE(unknown.findings[0].observed_at.has_value());
  EXPECT_NE(unknown.findings[0].evidence.find("\nTime: \n\n"), std::string::npos);
}

// Provider keywords are matched ignoring case and tried in a fixed order; event id 41 gives
// stability for any provider.
TEST(EventFindings, CategoriesByProvider) {
  struct Case {
    const char* provider;
    std::uint32_t id;
    Category category;
  } cases[] = {
      {"disk", 7, Category::storage},          {"Ntfs", 55, Category::storage},
      {"volmgr", 46, Category::storage},       {"Microsoft-Windows-WLAN-AutoConfig", 1, Category::network},
      {"Dhcp-Client", 1, Category::network},   {"Tcpip", 4227, Category::network},
      {"Microsoft-Windows-WindowsUpdateClient", 20, Category::updates},
      {"CBS", 1, Category::updates},           {"Microsoft-Windows-Windows Defender", 1116, Category::security},
      {"Microsoft-Windows-Security-Auditing", 1, Category::security},
      {"Microsoft-Windows-Kernel-Power", 1, Category::stability},
      {"Anything", 41, Category::stability},   {"Application Hang", 1002, Category::stability},
      {"Service Control Manager", 7036, Category::other},
      {"Disk-Security", 1, Category::storage},  // the first hit decides
  };
  for (const auto& c : cases) EXPECT_EQ(event_category(c.provider, c.id), c.category) << c.provider;
}

TEST(EventFindings, PlaybookMatchingInTwoPasses) {
  // The wrong-kind playbook never matches, because the kind must be exactly 'event'.
  const std::vector<Playbook> list = {
      event_playbook_of("wrong-kind", 7, "disk", std::nullopt, "Event"),
      event_playbook_of("level-error", std::nullopt, std::nullopt, "error"),
      event_playbook_of("disk-7", 7, "disk", std::nullopt),
      event_playbook_of("any-provider-9", 9, "", std::nullopt),
      event_playbook_of("level-with-id", 11, std::nullopt, "warning"),
  };
  // The first case also fits level-error, yet disk-7 wins, so the id pass runs first. The provider
  // matches ignoring case, even inside a longer name, and an empty provider matches any. The level
  // word must match exactly, case included.
  struct Case {
    std::uint32_t id;
    const char* provider;
    const char* level;
    const char* expected;
  } cases[] = {
      {7, "Disk", "error", "disk-7"},
      {7, "Microsoft-Windows-DISK-x", "warning", "disk-7"},
      {9, "Whatever", "critical", "any-provider-9"},
      {8, "Disk", "error", "level-error"},
      {8, "Disk", "Error", nullptr},
      {8, "Disk", "warning", nullptr},
      {11, "X", "warning", nullptr},  // a level playbook with an event id is not a pass-2 playbook
  };
  for (const auto& c : cases) {
    EventRecord e;
    e.event_id = c.id;
    e.provider = c.provider;
    e.level_word = c.level;
    const Playbook* p = event_playbook(list, e);
    if (c.expected) {
      ASSERT_NE(p, nullptr) << c.provider;
      EXPECT_EQ(p->id, c.expected);
    } else {
      EXPECT_EQ(p, nullptr) << c.provider << " " << c.level;
    }
  }
}

TEST(EventFindings, BuiltInPlaybooks) {
  // A data folder that does not exist leaves only the built-in playbooks.
  auto builtin = playbooks::load_playbooks_from("/nonexistent-data-dir-for-builtin");
  ASSERT_TRUE(builtin.ok()) << builtin.error().to_string();
  auto kernel = findings_from_channel_output("System", 1, event_xml(2, 41, "Microsoft-Windows-Kernel-Power", 1), *builtin);
  ASSERT_EQ(kernel.findings.size(), 1u);
  // A built-in playbook replaces the default title for event 41, while the category stays
  // stability.
  EXPECT_NE(kernel.findings[0].title, "Power (Event 41)");
  EXPECT_EQ(kernel.findings[0].category, Category::stability);
  auto warning = findings_from_channel_output("System", 1, event_xml(2, 12345, "Some-Provider", 3), *builtin);
  // No built-in playbook matches this warning, so the default title is used.
  EXPECT_EQ(warning.findings[0].title, "Provider (Event 12345)");
}

TEST(EventFindings, UnsafeChannelNames) {
  // Names starting with '/' or '-' are refused; a '/' later in the name is allowed.
  EXPECT_TRUE(channel_name_is_unsafe("/q:*"));
  EXPECT_TRUE(channel_name_is_unsafe("-x"));
  EXPECT_FALSE(channel_name_is_unsafe("System"));
  EXPECT_FALSE(channel_name_is_unsafe("Microsoft-Windows-Diagnostics-Performance/Operational"));
}

}  // namespace
}  // namespace mervane_lib::collectors::eventlog

/*
 * Writes an Issue as one JSON object through JsonWriter, with severity and category given by their
 * names, and produces its pretty text through serialize_record.
 */
#include "records/issue.h"

#include "records/json_writer.h"

namespace mervane_lib {

// Keys come out in exactly this order; empty optionals such as evidence and the triage fields
// become null, and recommendations becomes an array of strings, by way of JsonWriter::typed_value.
void write_json(JsonWriter& out, const Issue& issue) {
  out.begin_object();
  out.field("id", issue.id);
  out.field("fingerprint", issue.fingerprint);
  out.field("title", issue.title);
  out.field("summary", issue.summary);
  out.field("severity", severity_name(issue.severity));
  out.field("category", category_name(issue.category));
  out.field("occurrence_count", issue.occurrence_count);
  out.field("first_seen", issue.first_seen);
  out.field("last_seen", issue.last_seen);
  out.field("acknowledged", issue.acknowledged);
  out.field("recommendations", issue.recommendations);
  out.field("evidence", issue.evidence);
  out.field("source", issue.source);
  out.field("triage_status", issue.triage_status);
  out.field("triage_summary", issue.triage_summary);
  out.field("triage_detail", issue.triage_detail);
  out.field("triaged_at", issue.triaged_at);
  out.field("triage_cost_usd", issue.triage_cost_usd);
  out.end_object();
}

std::string serialize_issue_pretty(const Issue& issue) { return serialize_record(issue, true); }

}  // namespace mervane_lib

#include "records/issue.h"

#include "records/json_writer.h"

namespace mervane_lib {

void write_json(JsonWriter& out, const Issue& issue) {
  out.begin_object();
  out.key("id");
  out.string_value(issue.id);
  out.key("fingerprint");
  out.string_value(issue.fingerprint);
  out.key("title");
  out.string_value(issue.title);
  out.key("summary");
  out.string_value(issue.summary);
  out.key("severity");
  out.string_value(severity_name(issue.severity));
  out.key("category");
  out.string_value(category_name(issue.category));
  out.key("occurrence_count");
  out.uint_value(issue.occurrence_count);
  out.key("first_seen");
  out.string_value(issue.first_seen);
  out.key("last_seen");
  out.string_value(issue.last_seen);
  out.key("acknowledged");
  out.bool_value(issue.acknowledged);
  out.key("recommendations");
  out.string_array(issue.recommendations);
  out.key("evidence");
  out.optional_string(issue.evidence);
  out.key("source");
  out.string_value(issue.source);
  out.key("triage_status");
  out.string_value(issue.triage_status);
  out.key("triage_summary");
  out.optional_string(issue.triage_summary);
  out.key("triage_detail");
  out.optional_string(issue.triage_detail);
  out.key("triaged_at");
  out.optional_string(issue.triaged_at);
  out.key("triage_cost_usd");
  if (issue.triage_cost_usd) out.float_value(*issue.triage_cost_usd);
  else out.null_value();
  out.end_object();
}

std::string serialize_issue_pretty(const Issue& issue) { return serialize_record(issue, true); }

}  // namespace mervane_lib

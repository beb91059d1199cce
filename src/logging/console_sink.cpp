/*
 * Builds one console line per logging event and writes it to standard output, flushing at once.
 * The static format_time and format_line build the line from a given time, and on_event feeds them
 * the current UTC time and the sink's colour and terminal settings. Field values become text
 * through field_debug_text, which quotes texts and hands doubles to float_debug_text.
 */
#include "logging/console_sink.h"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "base/terminal_text.h"
#include "platform/console.h"

namespace mervane_lib::logging {

namespace {

// ANSI colour escapes by level; Off gets an empty string.
const char* level_colour(Level level) {
  switch (level) {
    case Level::Error: return "\x1b[31m";
    case Level::Warn: return "\x1b[33m";
    case Level::Info: return "\x1b[32m";
    case Level::Debug: return "\x1b[34m";
    case Level::Trace: return "\x1b[35m";
    case Level::Off: break;
  }
  return "";
}

// Faint text for the time and target; kReset ends any colour.
constexpr const char* kDim = "\x1b[2m";
constexpr const char* kReset = "\x1b[0m";

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
        else out += c;
    }
  }
  out += '"';
}

}  // namespace

std::string float_debug_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  char buf[64];
  // to_chars with no format gives the shortest text that reads back exactly.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  std::string text(buf, end);
  // Whole values gain ".0", so 3.0 shows as "3.0" rather than "3", while "1e+20" keeps its
  // exponent.
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

std::string field_debug_text(const FieldValue& value) {
  struct Visitor {
    std::string operator()(std::string_view s) const {
      std::string out;
      append_quoted(out, s);
      return out;
    }
    std::string operator()(std::int64_t v) const { return std::to_string(v); }
    std::string operator()(std::uint64_t v) const { return std::to_string(v); }
    std::string operator()(bool v) const { return v ? "true" : "false"; }
    std::string operator()(double v) const { return float_debug_text(v); }
  };
  return std::visit(Visitor{}, value);
}

std::string ConsoleSink::format_time(platform::Instant at) {
  const platform::CivilDateTime c = platform::instant_to_civil_utc(at);
  // Nanoseconds divided by 1000 give the six microsecond digits.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:06}Z", c.year, c.month, c.day, c.hour, c.minute, c.second,
                     c.nanosecond / 1000);
}

std::string ConsoleSink::format_line(const Event& event, const std::string& time_text, bool ansi, bool terminal) {
  // The target, the message and the fields may carry text from outside (a channel name, a
  // utility's error output): a terminal gets their control characters neutralised, as it does
  // in command output, while the line's own colours stay.
  const auto outside = [terminal](std::string_view text) {
    return terminal ? neutralise_controls(text) : std::string(text);
  };
  std::string line;
  if (ansi) line += kDim;
  line += time_text;
  if (ansi) line += kReset;
  line += ' ';
  if (ansi) line += level_colour(event.level);
  // Level names are right-aligned in five columns so the targets line up.
  line += fmt::format("{:>5}", level_name(event.level));
  if (ansi) line += kReset;
  line += ' ';
  if (ansi) line += kDim;
  line += outside(event.target);
  line += ':';
  if (ansi) line += kReset;
  // With no message, the target's colon is followed straight by the fields.
  if (!event.message.empty()) {
    line += ' ';
    line += outside(event.message);
  }
  for (const auto& f : event.fields) {
    line += ' ';
    line += f.name;
    line += '=';
    // The whole quoted value, escapes included, goes through the terminal neutralising.
    line += outside(field_debug_text(f.value));
  }
  line += '\n';
  return line;
}

void ConsoleSink::on_event(const Event& event) {
  platform::write_stream(platform::StdStream::Out, format_line(event, format_time(platform::now_utc()), ansi_, terminal_));
  // A log line tells of something happening now; it does not wait for the command's output.
  platform::flush_standard_output();
}

}  // namespace mervane_lib::logging

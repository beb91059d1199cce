/*
 * Handles the config, gemini and export commands. run_config and run_gemini take each command as a
 * variant and use std::visit to send every alternative to a small handler. Every settings change
 * goes through edit_settings. It reads the settings as displayed, applies a lambda and saves, all
 * inside one store write transaction, and prints a confirmation only after that succeeds. Gemini
 * key commands ask the context to store, test or clear the key. Export writes a serialised bundle
 * to standard output or to a file, and refuses any path the store reports as its own.
 */
#include <limits>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/integer_parse.h"
#include "base/text.h"
#include "base/overloaded.h"
#include "cli/commands/command_groups.h"
#include "cli/commands/settings_edits.h"
#include "cli/json_output.h"
#include "cli/output.h"
#include "gemini/token_usage.h"
#include "platform/console.h"
#include "platform/console_echo.h"
#include "platform/file_ops.h"
#include "records/json_writer.h"
#include "settings/settings_json.h"

namespace mervane_lib::cli {

namespace {

// Any state other than On reads "off", so the confirmation sentences only ever say "on" or "off".
const char* on_off_word(OnOff state) { return state == OnOff::On ? "on" : "off"; }

// Reads the settings as shown, lets `edit` change them (or refuse) and saves, in one write
// transaction so that an edit another process saves meanwhile is kept; then prints `sentence`.
template <typename Edit>
Status edit_settings(AgentContext& ctx, Edit edit, const std::string& sentence) {
  // The read, the edit and the save all run inside the transaction. An error from any step becomes
  // the transaction's result, and an edit that refuses skips the save entirely.
  Status done = ctx.store().write_transaction([&]() -> Status {
    auto settings = ctx.settings_for_display();
    if (!settings) return std::move(settings).error();
    if (Status edited = edit(*settings); !edited) return edited;
    return ctx.save_settings(*settings);
  });
  // The sentence is printed only after the transaction succeeds, so a refused edit or failed save
  // never shows a confirmation.
  if (!done) return done;
  print_line(sentence);
  return ok_status();
}

// With no key, every setting is printed as pretty JSON. With a key, only that member is printed,
// as compact JSON.
Status config_get(AgentContext& ctx, const ConfigGetArgs& args) {
  auto settings = ctx.settings_for_display();
  if (!settings) return std::move(settings).error();
  const nlohmann::json value = app_settings_to_value(*settings);
  if (!args.key) {
    print_json(value);
    return ok_status();
  }
  // The key is matched exactly, letter case included, against the member names of the JSON form
  // built just above.
  const auto member = value.find(*args.key);
  if (member == value.end()) return Error("Unknown setting '" + *args.key + "'.");
  print_json_compact(*member);
  return ok_status();
}

// The context names the setting, so a non-numeric or out-of-range value such as "5000000000"
// reports retention_days instead of a bare parse error.
Result<std::uint32_t> parse_retention(std::string_view text) {
  return parse_u32_value(text).context("retention_days must be a number");
}

// Three keys also have aliases: "startup" for start_with_windows, "retention" for retention_days
// and "poll" for poll_seconds. Any other key is refused before the save, and the error lists the
// supported names.
Status config_set(AgentContext& ctx, const ConfigSetArgs& args) {
  const std::string& key = args.key;
  return edit_settings(
      ctx,
      [&](AppSettings& s) -> Status {
        if (key == "start_with_windows" || key == "startup" || key == "notify_critical" ||
            key == "notify_warning") {
          // The chosen flag goes to notify_critical, to notify_warning, or otherwise to
          // start_with_windows, which covers both "start_with_windows" and "startup".
          auto flag = parse_on_off(args.value);
          if (!flag) return std::move(flag).error();
          (key == "notify_critical" ? s.notify_critical
           : key == "notify_warning" ? s.notify_warning
                                     : s.start_with_windows) = *flag;
          return ok_status();
        }
        if (key == "retention_days" || key == "retention") {
          auto days = parse_retention(args.value);
          if (!days) return std::move(days).error();
          s.retention_days = *days;
          return ok_status();
        }
        if (key == "poll_seconds" || key == "poll") {
          // poll_seconds takes the full 64-bit range, including 0. The watch command raises any
          // interval under 2 seconds when it runs.
          auto seconds = parse_u64(args.value).context("poll_seconds must be a number");
          if (!seconds) return std::move(seconds).error();
          s.poll_seconds = *seconds;
          return ok_status();
        }
        return Error("Cannot set '" + key +
                     "' via the CLI. Supported: start_with_windows, notify_critical, notify_warning, "
                     "retention_days, poll_seconds.");
      },
      "Updated " + key + ".");
}

// Apart from Get and Set, every alternative carries an already-typed value. Only Retention needs a
// range check, because its 64-bit value must fit a 32-bit field.
Status run_config(AgentContext& ctx, const ConfigCommand& command) {
  return std::visit(
      overloaded{
          [&](const config_cmd::Get& c) { return config_get(ctx, c.args); },
          [&](const config_cmd::Set& c) { return config_set(ctx, c.args); },
          [&](const config_cmd::Startup& c) {
            return edit_settings(
                ctx,
                [&](AppSettings& s) {
                  s.start_with_windows = c.args.state == OnOff::On;
                  return ok_status();
                },
                std::string("Start at login: ") + on_off_word(c.args.state));
          },
          [&](const config_cmd::Notify& c) {
            const bool critical = c.args.kind == NotifyKind::Critical;
            return edit_settings(
                ctx,
                [&](AppSettings& s) {
                  (critical ? s.notify_critical : s.notify_warning) = c.args.state == OnOff::On;
                  return ok_status();
                },
                std::string("Notify on ") + (critical ? "critical" : "warning") + ": " + on_off_word(c.args.state));
          },
          [&](const config_cmd::Retention& c) {
            const std::uint64_t days = c.args.value;
            return edit_settings(
                ctx,
                [&](AppSettings& s) -> Status {
                  // A value such as 4294967296 is refused with the same context config_set gives,
                  // rather than being truncated to 0 by the cast.
                  if (days > std::numeric_limits<std::uint32_t>::max())
                    return Error("number too large to fit in target type").context("retention_days must be a number");
                  s.retention_days = static_cast<std::uint32_t>(days);
                  return ok_status();
                },
                "History retention: " + std::to_string(days) + " day(s).");
          },
          [&](const config_cmd::Poll& c) {
            const std::uint64_t seconds = c.args.value;
            return edit_settings(
                ctx,
                [&](AppSettings& s) {
                  s.poll_seconds = seconds;
                  return ok_status();
                },
                "Poll interval: " + std::to_string(seconds) + " second(s).");
          },
      },
      command);
}

// The key from standard input or the argument, trimmed.
Result<std::string> key_to_store(const SetKeyArgs& args) {
  // The echo guard is scoped to this branch, so it covers only the read from standard input.
  std::string given;
  if (args.from_stdin) {
    platform::StdinEchoOff hide_typing;
    auto text = platform::read_stdin_to_string();
    if (!text) return std::move(text).error();
    given = std::move(*text);
  } else if (args.key) {
    given = *args.key;
  } else {
    return Error("Provide the key as an argument or use --stdin.");
  }
  // Surrounding white space, such as the line feed of piped input, is dropped. A key made only of
  // white space is refused as missing.
  std::string key(trim_whitespace(given));
  if (key.empty()) return Error("No API key provided.");
  return key;
}

// With --json, one object is printed holding the evaluation text and its token usage. Otherwise
// the text is printed, followed by a usage line only when a cost estimate exists.
Status gemini_eval(AgentContext& ctx, const JsonFlag& args) {
  auto reply = ctx.gemini_eval();
  if (!reply) return std::move(reply).error();
  if (args.json) {
    print_json(nlohmann::json{{"evaluation", reply->text}, {"usage", gemini::token_usage_to_value(reply->usage)}});
    return ok_status();
  }
  print_line(reply->text);
  const gemini::TokenUsage& usage = reply->usage;
  // The cost is printed with six decimals, for example 0.000123.
  if (usage.estimated_cost_usd)
    print_text(fmt::format("\n[{} prompt + {} output tokens \xC2\xB7 est. ${:.6f}]\n", usage.prompt_tokens,
                           usage.output_tokens, *usage.estimated_cost_usd));
  return ok_status();
}

// SetKey passes the new key to test_gemini_key, while Test passes nullopt to check the key already
// held. Clear and Eval also go through the context, and AutoTriage is a plain settings edit.
Status run_gemini(AgentContext& ctx, const GeminiCommand& command) {
  return std::visit(
      overloaded{
          [&](const gemini_cmd::SetKey& c) -> Status {
            auto key = key_to_store(c.args);
            if (!key) return std::move(key).error();
            // This is the only call that receives the new key. If it fails, its error is returned
            // and no message is printed.
            auto tested = ctx.test_gemini_key(*key);
            if (!tested) return std::move(tested).error();
            print_line("Gemini key stored and verified.");
            return ok_status();
          },
          [&](const gemini_cmd::Test&) -> Status {
            auto tested = ctx.test_gemini_key(std::nullopt);
            if (!tested) return std::move(tested).error();
            print_line("Gemini key verified.");
            return ok_status();
          },
          [&](const gemini_cmd::Clear&) -> Status {
            auto cleared = ctx.clear_gemini_key();
            if (!cleared) return std::move(cleared).error();
            print_line("Gemini key removed.");
            return ok_status();
          },
          [&](const gemini_cmd::Eval& c) { return gemini_eval(ctx, c.args); },
          [&](const gemini_cmd::AutoTriage& c) {
            return edit_settings(
                ctx,
                [&](AppSettings& s) {
                  s.gemini_auto_triage = c.args.state == OnOff::On;
                  return ok_status();
                },
                std::string("Gemini auto-triage: ") + on_off_word(c.args.state));
          },
      },
      command);
}

// Why an export onto the database (or its write-ahead files) is refused: replaced, the store
// would be lost and every later command would fail.
constexpr const char* kExportOverStoreError = "This file belongs to Mervane's own database; choose another file.";

// Prefixes the failure with the path, so the error names the file that was being written.
Status writing_path_context(Status failure, const std::string& path) {
  return std::move(failure).context("writing " + path);
}

}  // namespace

Status run_config_command(AgentContext& ctx, const ConfigCommand& command) { return run_config(ctx, command); }

Status run_gemini_command(AgentContext& ctx, const GeminiCommand& command) { return run_gemini(ctx, command); }

// With no --out, the bundle is printed. With --out, the bundle replaces the whole file and a
// confirmation line follows.
Status run_export_command(AgentContext& ctx, const ExportArgs& args) {
  // Refused before the scan, so that nothing at all is written for it.
  if (args.out && ctx.store().is_own_file(*args.out))
    return writing_path_context(Error(kExportOverStoreError), *args.out);
  auto bundle = ctx.export_bundle();
  if (!bundle) return std::move(bundle).error();
  const std::string text = serialize_record(*bundle, true);
  if (!args.out) {
    print_line(text);
    return ok_status();
  }
  // A failed write is returned with the path in its context, and the success line is skipped.
  if (Status written = platform::write_whole_file(*args.out, text, platform::WholeFileWrite::Replace); !written)
    return writing_path_context(std::move(written), *args.out);
  print_line("Wrote export bundle to " + *args.out + ".");
  return ok_status();
}

}  // namespace mervane_lib::cli

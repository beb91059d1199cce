/*
 * Builds the usage line and the help page for a chain of commands. render_help takes the last
 * command of the path and writes its about text and usage line. It then writes up to three aligned
 * two-column sections through append_rows: Commands, with an extra help row; Arguments, for
 * positionals; and Options, which joins the command's flags and options, the root's global
 * arguments, and help and version. help_right adds default and possible-value notes to each row's
 * right text.
 */
#include "cli/parser/help.h"

#include <algorithm>

namespace mervane_lib::cli {

namespace {

constexpr const char* kHelpSubcommandAbout = "Print this message or the help of the given subcommand(s)";

struct Row {
  std::string left;
  std::string right;
};

// Two-column rows with the right column aligned two blanks after the widest left text.
void append_rows(std::string& out, const std::string& heading, const std::vector<Row>& rows) {
  // An empty section writes nothing at all, not even its heading.
  if (rows.empty()) return;
  size_t width = 0;
  for (const auto& r : rows) width = std::max(width, r.left.size());
  out += "\n" + heading + ":\n";
  for (const auto& r : rows) {
    std::string line = "  " + r.left;
    // The width includes the left text's own leading blanks. With lefts "    --json" (10) and "
    // --label <LABEL>" (19), the first row gets 19 - 10 + 2 = 11 blanks. A row with no right text
    // gets no trailing blanks.
    if (!r.right.empty()) line += std::string(width - r.left.size() + 2, ' ') + r.right;
    out += line + "\n";
  }
}

std::string value_suffix(const ArgSpec& arg) {
  std::string suffix;
  auto values = possible_values(arg.value_kind);
  // The default note always comes before the possible-values list.
  if (arg.default_text) suffix += " [default: " + *arg.default_text + "]";
  if (!values.empty()) {
    suffix += " [possible values: ";
    for (size_t i = 0; i < values.size(); ++i) suffix += (i ? ", " : "") + values[i];
    suffix += "]";
  }
  return suffix;
}

std::string help_right(const ArgSpec& arg) {
  std::string text = arg.help + value_suffix(arg);
  // With empty help the suffix starts with a blank, so this drops it and the right column begins
  // at the bracket.
  if (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return text;
}

// Four blanks line up "--" under the "--help" of the "-h, --help" row.
std::string option_left(const ArgSpec& arg) { return "    " + display_arg(arg); }

}  // namespace

std::vector<std::string> possible_values(ValueKind kind) {
  switch (kind) {
    case ValueKind::OnOff: return {"on", "off"};
    case ValueKind::NotifyKind: return {"critical", "warning"};
    // Text and the integer kinds get an empty list, so check_value in the parser and value_suffix
    // skip the word-list handling for them.
    default: return {};
  }
}

std::string display_arg(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::Flag: return "--" + arg.long_name;
    case ArgKind::Option: return "--" + arg.long_name + " <" + arg.value_name + ">";
    case ArgKind::Positional: return "<" + arg.value_name + ">";
  }
  // Reached only when kind holds a value outside the three enumerators.
  return {};
}

std::string render_usage(const CommandPath& path) {
  std::string usage;
  // Command names are joined with single blanks, root first, and so give the same prefix as
  // render_path_name in the parser.
  for (const CommandSpec* c : path) usage += (usage.empty() ? "" : " ") + c->name;
  const CommandSpec& cmd = *path.back();
  usage += " [OPTIONS]";
  for (const auto& a : cmd.args)
    if (a.kind == ArgKind::Option && a.required) usage += " " + display_arg(a);
  for (const auto& a : cmd.args)
    if (a.kind == ArgKind::Positional) usage += a.required ? " <" + a.value_name + ">" : " [" + a.value_name + "]";
  if (!cmd.subcommands.empty()) usage += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return usage;
}

std::string render_help(const CommandPath& path) {
  const CommandSpec& cmd = *path.back();
  const CommandSpec& root = *path.front();
  std::string out;
  if (!cmd.about.empty()) out += cmd.about + "\n\n";
  out += "Usage: " + render_usage(path) + "\n";

  std::vector<Row> commands;
  for (const auto& s : cmd.subcommands) commands.push_back({s.name, s.about});
  // The help row goes after the declared subcommands, because the parser takes the word "help" at
  // any level that has subcommands.
  if (!cmd.subcommands.empty()) commands.push_back({"help", kHelpSubcommandAbout});
  append_rows(out, "Commands", commands);

  std::vector<Row> positionals;
  for (const auto& a : cmd.args)
    if (a.kind == ArgKind::Positional)
      positionals.push_back({a.required ? "<" + a.value_name + ">" : "[" + a.value_name + "]", help_right(a)});
  append_rows(out, "Arguments", positionals);

  std::vector<Row> options;
  for (const auto& a : cmd.args)
    if (a.kind != ArgKind::Positional) options.push_back({option_left(a), help_right(a)});
  // Global arguments come from the root, so the page of every command in the path lists them.
  for (const auto& a : root.global_args) options.push_back({option_left(a), help_right(a)});
  options.push_back({"-h, --help", "Print help"});
  // The version row depends on the shown command's own version, the same test the parser applies
  // to -V and --version.
  if (cmd.version) options.push_back({"-V, --version", "Print version"});
  append_rows(out, "Options", options);
  return out;
}

}  // namespace mervane_lib::cli

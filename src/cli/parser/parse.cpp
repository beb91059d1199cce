/*
 * Checks process arguments against a CommandSpec tree and produces either a Matches tree or a
 * ParseExit for help, version or a usage error. Parser::run reads tokens left to right and keeps a
 * stack of Levels, one per chosen command, alongside path_, which holds the same specs for usage
 * lines and help. Each subcommand name pushes a level whose Matches hangs below its parent's. Long
 * arguments go through long_argument, and bare words go to subcommand lookup or positional. After
 * the last token, finish checks required arguments and conflicts and fills in defaults.
 */
#include "cli/parser/parse.h"

#include <algorithm>
#include <optional>

#include "base/utf8.h"
#include "cli/parser/help.h"
#include "base/integer_parse.h"
#include "cli/parser/similar.h"

namespace mervane_lib::cli {

namespace {

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A lone "-" is not taken as an option, so it passes as a positional or an option value.
bool looks_like_option(const std::string& token) { return token.size() > 1 && token[0] == '-'; }

// One level of the walk: a command and what was given to it.
struct Level {
  const CommandSpec* spec;
  Matches* matches;
  // Index, among the command's positionals in declaration order, of the next one to be filled.
  size_t next_positional = 0;
  // Counts every token read at this level, including "--" and option values; finish uses a count
  // of zero to show help for a bare group.
  size_t tokens_after_name = 0;
};

class Parser {
public:
  // Only references are kept, so root and args must outlive the Parser; parse_arguments uses it as
  // a temporary for a single run call.
  Parser(const CommandSpec& root, const std::vector<std::string>& args) : root_(root), args_(args) {}

  ParseOutcome run() {
    // Index 0 is the program name and is skipped. Checking every argument first means bad UTF-8 is
    // reported before any other error, with the root's usage line.
    for (size_t i = 1; i < args_.size(); ++i)
      if (!is_valid_utf8(args_[i]))
        return usage_error({&root_}, "invalid UTF-8 was detected in one or more arguments");

    // top owns the whole tree, and levels_ keeps raw pointers into it. Nested Matches live behind
    // unique_ptr, so their addresses stay valid when top is moved out at the end.
    Matches top;
    levels_.push_back({&root_, &top});
    path_.push_back(&root_);
    bool only_positionals = false;

    for (size_t i = 1; i < args_.size(); ++i) {
      const std::string& token = args_[i];
      Level& level = levels_.back();
      // Counted before the "--" test, so a lone "--" still counts as input at this level.
      ++level.tokens_after_name;

      // After "--" every token is taken literally; a second "--" becomes a positional value.
      if (!only_positionals && token == "--") {
        only_positionals = true;
        continue;
      }
      // rfind at position 0 tests for a "--" prefix.
      if (!only_positionals && token.rfind("--", 0) == 0) {
        if (auto exit = long_argument(token, i)) return std::move(*exit);
        continue;
      }
      if (!only_positionals && looks_like_option(token)) {
        // Only -h and -V are known short forms, and -V only when the current command has a
        // version. Any other dash token is unexpected.
        if (token == "-h") return help_exit();
        if (token == "-V" && level.spec->version) return version_exit();
        return unexpected_argument(token);
      }
      // A level with subcommands takes no positionals, so each bare word must name a subcommand,
      // and one after "--" is rejected.
      if (!level.spec->subcommands.empty()) {
        if (only_positionals) return unexpected_argument(token);
        // "help" ends the walk; the remaining tokens are read as subcommand names.
        if (token == "help") return help_subcommand(i + 1);
        const CommandSpec* sub = level.spec->find_subcommand(token);
        if (!sub) return unrecognized_subcommand(token);
        // Later tokens are matched against the subcommand, so the parent's own options must come
        // before its name. Globals are the exception and are found at any depth.
        level.matches->subcommand_name = sub->name;
        level.matches->subcommand = std::make_unique<Matches>();
        Matches* sub_matches = level.matches->subcommand.get();
        levels_.push_back({sub, sub_matches});
        path_.push_back(sub);
        continue;
      }
      if (auto exit = positional(token)) return std::move(*exit);
    }
    // finish runs only after the last token, so a required argument may come anywhere on the line.
    if (auto exit = finish()) return std::move(*exit);
    return ParseOutcome(std::move(top));
  }

private:
  // Looks through the current command's flags and options first, then the root's globals, so a
  // command argument with the same long name hides the global one. global tells the caller to
  // store the result in the root's matches.
  const ArgSpec* find_long(const std::string& name, bool& global) const {
    global = false;
    for (const auto& a : levels_.back().spec->args)
      if (a.kind != ArgKind::Positional && a.long_name == name) return &a;
    for (const auto& a : root_.global_args)
      if (a.long_name == name) {
        global = true;
        return &a;
      }
    return nullptr;
  }

  std::optional<ParseExit> long_argument(const std::string& token, size_t& i) {
    const size_t eq = token.find('=');
    // "--label=x" gives name "label" and attached "x". "--label=" attaches an empty value, which
    // text arguments accept.
    const std::string name = token.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
    std::optional<std::string> attached;
    if (eq != std::string::npos) attached = token.substr(eq + 1);
    const CommandSpec& cmd = *levels_.back().spec;

    const bool is_help = name == "help";
    // --version counts only when the current command has a version; otherwise the name goes on to
    // normal lookup.
    const bool is_version = name == "version" && cmd.version;
    if (is_help || is_version) {
      // "--help=x" or "--version=x" is an error, not a request for help.
      if (attached) return unexpected_value(*attached, "--" + name);
      return is_help ? help_exit() : version_exit();
    }

    bool global = false;
    const ArgSpec* arg = find_long(name, global);
    // The message names only the part before "=", so the value is left out of the message and out
    // of the suggestion search.
    if (!arg) return unexpected_argument(eq == std::string::npos ? token : token.substr(0, eq));
    // Globals are stored at the root whatever the depth, so a second use after a subcommand still
    // counts as a repeat.
    Matches& target = global ? *levels_.front().matches : *levels_.back().matches;
    const bool seen = arg->kind == ArgKind::Flag ? target.flag(arg->id) : target.values.count(arg->id) != 0;
    if (seen) return usage_error(path_, "the argument " + quoted(display_arg(*arg)) + " cannot be used multiple times");

    if (arg->kind == ArgKind::Flag) {
      if (attached) return unexpected_value(*attached, "--" + arg->long_name);
      target.flags.insert(arg->id);
      return std::nullopt;
    }
    std::string value;
    if (attached) {
      value = *attached;
    } else if (i + 1 < args_.size() && !looks_like_option(args_[i + 1])) {
      value = args_[++i];
      // The consumed value also counts toward the level's tokens_after_name.
      ++levels_.back().tokens_after_name;
    } else {
      return usage_error(path_, "a value is required for " + quoted(display_arg(*arg)) + " but none was supplied");
    }
    // The value is checked before it is stored, so a rejected value never reaches the matches.
    if (auto exit = check_value(*arg, value)) return exit;
    target.values[arg->id] = value;
    return std::nullopt;
  }

  // Picks the next_positional-th positional in declaration order; a word beyond the declared count
  // is an unexpected argument.
  std::optional<ParseExit> positional(const std::string& token) {
    Level& level = levels_.back();
    const ArgSpec* next = nullptr;
    size_t seen = 0;
    for (const auto& a : level.spec->args) {
      if (a.kind != ArgKind::Positional) continue;
      if (seen++ == level.next_positional) {
        next = &a;
        break;
      }
    }
    if (!next) return unexpected_argument(token);
    if (auto exit = check_value(*next, token)) return exit;
    level.matches->values[next->id] = token;
    ++level.next_positional;
    return std::nullopt;
  }

  std::optional<ParseExit> check_value(const ArgSpec& arg, const std::string& value) {
    const std::string head = "invalid value " + quoted(value) + " for " + quoted(display_arg(arg));
    switch (arg.value_kind) {
      // Checks only validate the text. The stored value stays text, and read_back parses the
      // integers again.
      case ValueKind::Text: return std::nullopt;
      case ValueKind::U64: {
        auto parsed = parse_u64(value);
        if (parsed) return std::nullopt;
        return usage_error(path_, head + ": " + parsed.error().to_string());
      }
      case ValueKind::I64: {
        auto parsed = parse_i64(value);
        if (parsed) return std::nullopt;
        return usage_error(path_, head + ": " + parsed.error().to_string());
      }
      case ValueKind::OnOff:
      case ValueKind::NotifyKind: {
        const auto names = possible_values(arg.value_kind);
        // Matching is exact and case-sensitive, while the suggestion ignores case. For example,
        // "On" is rejected with a tip for 'on', since their lowercased similarity is 1.0.
        if (std::find(names.begin(), names.end(), value) != names.end()) return std::nullopt;
        std::string message = head + "\n  [possible values: ";
        for (size_t i = 0; i < names.size(); ++i) message += (i ? ", " : "") + names[i];
        message += "]";
        std::vector<std::string> tips;
        if (auto similar = most_similar(value, names)) tips.push_back("a similar value exists: " + quoted(*similar));
        return usage_error(path_, message, tips);
      }
    }
    return std::nullopt;
  }

  // Checks what the whole line must satisfy once every word has been read.
  std::optional<ParseExit> finish() {
    // Required arguments and conflicts are checked only for the deepest chosen command; defaults
    // below are filled in at every level.
    const Level& leaf = levels_.back();
    const CommandSpec& cmd = *leaf.spec;
    if (!cmd.subcommands.empty() && cmd.subcommand_required) {
      // A group named with nothing after it shows its help page as an error, with status 2 on
      // standard error, instead of a message.
      if (cmd.help_when_no_args && leaf.tokens_after_name == 0)
        return ParseExit{2, true, render_help(path_)};
      std::string message = quoted(render_path_name()) + " requires a subcommand but one was not provided\n  [subcommands: ";
      for (size_t i = 0; i < cmd.subcommands.size(); ++i) message += (i ? ", " : "") + cmd.subcommands[i].name;
      // "help" is listed last, as on the help page.
      message += ", help]";
      return usage_error(path_, message);
    }
    // Every missing argument is gathered and reported together, in declaration order.
    std::vector<std::string> missing;
    for (const auto& a : cmd.args) {
      if (!a.required) continue;
      const bool present = a.kind == ArgKind::Flag ? leaf.matches->flag(a.id) : leaf.matches->values.count(a.id) != 0;
      if (!present) missing.push_back(display_arg(a));
    }
    if (!missing.empty()) {
      std::string message = "the following required arguments were not provided:";
      for (const auto& m : missing) message += "\n  " + m;
      return usage_error(path_, message);
    }
    // Conflicts are looked up only among the leaf command's own arguments, so a conflicts_with id
    // naming anything else is never matched. The first given argument in declaration order is the
    // one named in the message.
    for (const auto& a : cmd.args) {
      if (!given(*leaf.matches, a)) continue;
      for (const auto& other_id : a.conflicts_with) {
        for (const auto& b : cmd.args)
          if (b.id == other_id && given(*leaf.matches, b))
            return usage_error(path_, "the argument " + quoted(display_arg(a)) + " cannot be used with " +
                                          quoted(display_arg(b)));
      }
    }
    // Defaults are stored only after the checks, so a default never counts as given for required
    // or conflict checks.
    for (const auto& level : levels_)
      for (const auto& a : level.spec->args)
        if (a.default_text && !given(*level.matches, a)) level.matches->values[a.id] = *a.default_text;
    return std::nullopt;
  }

  static bool given(const Matches& m, const ArgSpec& a) {
    return a.kind == ArgKind::Flag ? m.flag(a.id) : m.values.count(a.id) != 0;
  }

  // Joins the path's names with blanks, as in the usage line, for the missing-subcommand message.
  std::string render_path_name() const {
    std::string name;
    for (const CommandSpec* c : path_) name += (name.empty() ? "" : " ") + c->name;
    return name;
  }

  ParseExit help_exit() const { return ParseExit{0, false, render_help(path_)}; }

  // Prints the root's name and version even when the request came from a subcommand.
  ParseExit version_exit() const { return ParseExit{0, false, root_.name + " " + *root_.version + "\n"}; }

  // `help a b` at some level: the help of the command that the names lead to.
  ParseExit help_subcommand(size_t first) {
    std::vector<const CommandSpec*> target = path_;
    for (size_t i = first; i < args_.size(); ++i) {
      const CommandSpec* sub = target.back()->find_subcommand(args_[i]);
      if (!sub) {
        std::vector<std::string> tips;
        if (auto similar = most_similar(args_[i], subcommand_names(*target.back())))
          tips.push_back("a similar subcommand exists: " + quoted(*similar));
        return usage_error(target, "unrecognized subcommand " + quoted(args_[i]), tips);
      }
      target.push_back(sub);
    }
    return ParseExit{0, false, render_help(target)};
  }

  static std::vector<std::string> subcommand_names(const CommandSpec& cmd) {
    std::vector<std::string> names;
    for (const auto& s : cmd.subcommands) names.push_back(s.name);
    return names;
  }

  ParseExit unrecognized_subcommand(const std::string& token) {
    std::vector<std::string> names = subcommand_names(*levels_.back().spec);
    // "help" joins the candidates so that a misspelling of it can be suggested.
    names.push_back("help");
    std::vector<std::string> tips;
    if (auto similar = most_similar(token, names)) tips.push_back("a similar subcommand exists: " + quoted(*similar));
    return usage_error(path_, "unrecognized subcommand " + quoted(token), tips);
  }

  ParseExit unexpected_argument(const std::string& token) {
    std::vector<std::string> tips;
    // Suggestions are made only for long tokens, from the same names long_argument accepts: the
    // command's flags and options, the root's globals, help, and version when the command has one.
    if (token.rfind("--", 0) == 0) {
      std::vector<std::string> names;
      for (const auto& a : levels_.back().spec->args)
        if (a.kind != ArgKind::Positional) names.push_back("--" + a.long_name);
      for (const auto& a : root_.global_args) names.push_back("--" + a.long_name);
      names.push_back("--help");
      if (levels_.back().spec->version) names.push_back("--version");
      if (auto similar = most_similar(token, names)) tips.push_back("a similar argument exists: " + quoted(*similar));
    }
    const bool takes_positionals = std::any_of(levels_.back().spec->args.begin(), levels_.back().spec->args.end(),
                                               [](const ArgSpec& a) { return a.kind == ArgKind::Positional; });
    // The "--" tip appears only when no similar-argument tip was found, the token looks like an
    // option, and the command takes positionals. For example, "-x" there gets the tip to write "--
    // -x".
    if (tips.empty() && looks_like_option(token) && takes_positionals)
      tips.push_back("to pass " + quoted(token) + " as a value, use " + quoted("-- " + token));
    return usage_error(path_, "unexpected argument " + quoted(token) + " found", tips);
  }

  ParseExit unexpected_value(const std::string& value, const std::string& flag_name) {
    return usage_error(path_, "unexpected value " + quoted(value) + " for " + quoted(flag_name) +
                                  " found; no more were expected");
  }

  const CommandSpec& root_;
  const std::vector<std::string>& args_;
  // One Level per chosen command, root first; levels_ and path_ are pushed together and always
  // have the same length.
  std::vector<Level> levels_;
  std::vector<const CommandSpec*> path_;
};

}  // namespace

// Always status 2 on standard error. Each tip follows a blank line, and the usage line is that of
// the path's last command.
ParseExit usage_error(const std::vector<const CommandSpec*>& path, const std::string& message,
                      const std::vector<std::string>& tips) {
  std::string text = "error: " + message + "\n";
  for (const auto& tip : tips) text += "\n  tip: " + tip + "\n";
  text += "\nUsage: " + render_usage(path) + "\n\nFor more information, try '--help'.\n";
  return ParseExit{2, true, text};
}

// args[0] must be the program name, because the parser skips it.
ParseOutcome parse_arguments(const CommandSpec& root, const std::vector<std::string>& args) {
  return Parser(root, args).run();
}

}  // namespace mervane_lib::cli

/*
 * Prepares the argument list before the options are read: special_request only looks through it,
 * while join_option_values rewrites it in place, so that an option and its separate value become
 * one argument.
 */
#include "app/command_line.h"

#include <algorithm>

#include "core/format.h"
#include "platform/ascii.h"

namespace tagmind {
namespace {

// The option letter of an argument that is "-x" or "/x" and nothing more.
char lone_option_letter(const std::string& arg) {
  if (arg.size() != 2 || (arg[0] != '-' && arg[0] != '/')) return '\0';
  return to_lower_ascii(arg[1]);
}

// The test for empty text is needed because all_of is true for an empty range.
bool is_number(const std::string& text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

}  // namespace

CommandLineRequest special_request(const std::vector<std::string>& args) {
  // Two passes, so that a usage request wins over --version whichever stands first.
  for (const std::string& arg : args)
    if (arg == "--help" || arg == "-?" || arg == "/?") return CommandLineRequest::usage;
  for (const std::string& arg : args)
    if (arg == "--version") return CommandLineRequest::version;
  return CommandLineRequest::run;
}

std::string version_line() { return format("Tagmind %s", kVersion); }

bool join_option_values(Run& run, std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const char letter = lone_option_letter(args[i]);
    const bool has_next = i + 1 < args.size();
    if (letter == 'a' || letter == 'c') {
      if (!has_next) {
        run.out() << format("Option '%s' needs a value: %s FILE or %sFILE.\n", args[i].c_str(), args[i].c_str(),
                            args[i].c_str());
        return false;
      }
    } else if (letter != 'h' || !has_next || !is_number(args[i + 1])) {
      continue;
    }
    // After the erase, ++i lands on the argument behind the value, so the value is not itself read
    // as an option: "-c -a ADD" becomes "-c-a ADD".
    args[i] += args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return true;
}

}  // namespace tagmind

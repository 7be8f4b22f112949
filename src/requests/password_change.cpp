#include "requests/password_change.h"

#include <algorithm>
#include <optional>
#include <string>

#include "areas/area_table.h"
#include "core/log.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// Where the password word of the `password` line number `line` (from 1)
// stands in text: [first, second). nullopt when that line is no password
// line or its second word is not password.
std::optional<std::pair<std::size_t, std::size_t>> password_word(std::string_view text, int line,
                                                                 std::string_view password) {
  std::size_t start = 0;
  for (int n = 1; n < line; ++n) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return std::nullopt;
    ++start;
  }
  std::size_t end = text.find('\n', start);
  if (end == std::string_view::npos) end = text.size();
  const std::string_view row = text.substr(start, end - start);
  std::size_t pos = skip_blanks_from(row, 0);
  constexpr std::string_view kKeyword = "password";
  if (!begins_with_ignoring_case(row.substr(pos), kKeyword)) return std::nullopt;
  pos += kKeyword.size();
  std::pair<std::size_t, std::size_t> word;
  for (int field = 0; field < 2; ++field) {  // the address, then the password
    pos = skip_blanks_from(row, pos);
    word.first = pos;
    while (pos < row.size() && !is_space(row[pos])) ++pos;
    word.second = pos;
  }
  if (word.first == word.second || !equal_ignoring_case(row.substr(word.first, word.second - word.first), password))
    return std::nullopt;
  return std::pair{start + word.first, start + word.second};
}

// The password of node's AREAFIXINFO line in crashmail's configuration
// (lower case, as the control file's), which the run's rewrite writes; any
// character may stand in its quotes.
CommandResult change_areafix_password(Run& run, const NodeAddress& node, std::string_view requested) {
  const AddressText who = address_text(node);
  const std::string password = lower_cased(requested);
  if (run.areas->set_areafix_password(crashmail_address(node), password) != AreafixPasswordChange::changed) {
    write_log(run, format("!Can't change the password of %s: its AREAFIXINFO line is gone from '%s'", who.c_str(),
                          host::shown_path(run.settings.crashmail_prefs).c_str()));
    return CommandResult::password_not_changed;
  }
  run.marks.area_changed = true;
  write_log(run, {":", who.c_str(), " changed its password"});
  return CommandResult::password_changed;
}

}  // namespace

CommandResult change_password(Run& run, const NodeAddress& node, const PasswordEntry& entry,
                              const std::vector<std::string_view>& arguments) {
  const AddressText who = address_text(node);
  if (!run.settings.pwdchange) {
    write_log(run, {":", who.c_str(), " asked to change its password; pwdchange is not set"});
    return CommandResult::password_changes_not_allowed;
  }
  if (arguments.size() != 1 || arguments[0].size() > kMaxPasswordLength) {
    write_log(run, {":", who.c_str(), " asked for a password of other than 1 to 8 characters; not changed"});
    return CommandResult::password_malformed;
  }
  // A control character would change how the file is read (a Ctrl-Z ends
  // the control file's text there), so none goes into either file.
  if (std::any_of(arguments[0].begin(), arguments[0].end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; })) {
    write_log(run, {":", who.c_str(), " asked for a password with a control character; not changed"});
    return CommandResult::password_malformed;
  }
  if (entry.source == PasswordSource::areafixinfo) return change_areafix_password(run, node, arguments[0]);
  if (arguments[0].find_first_of(";%") != std::string_view::npos) {
    write_log(run, {":", who.c_str(), " asked for a password with ';' or '%'; not changed"});
    return CommandResult::password_unusable;
  }

  const std::string& name = run.settings.control_file_name;
  if (!run.changed_control_file) {
    host::FileIdentity identity;
    host::Outcome failure;
    std::optional<std::string> text = host::read_binary_file(name, &identity, &failure);
    if (!text) {
      write_log(run, format("!Can't change the password of %s: can't read '%s'%s", who.c_str(),
                            host::shown_path(name).c_str(), failure.because().c_str()));
      return CommandResult::password_not_changed;
    }
    // The commit replaces the control file only while it is still what was read here.
    run.transaction.expect_unchanged(name, identity);
    run.changed_control_file = ControlFileChanges{std::move(*text), {}};
  }
  ControlFileChanges& changes = *run.changed_control_file;
  // The line holds the password as read, or as this run has written it.
  const std::string current(password_in_force(run, entry));
  std::string& text = changes.text;
  std::optional<std::pair<std::size_t, std::size_t>> word = password_word(text, entry.line, current);
  if (!word) {
    write_log(run, format("!Can't change the password of %s: line %d of '%s' is no longer its password line",
                          who.c_str(), entry.line, host::shown_path(name).c_str()));
    return CommandResult::password_not_changed;
  }
  std::string password = lower_cased(arguments[0]);
  text.replace(word->first, word->second - word->first, password);
  std::erase_if(changes.written, [&](const auto& written) { return written.first == entry.line; });
  changes.written.emplace_back(entry.line, std::move(password));
  run.transaction.replace_file(name, text, false, Transaction::Backup::old);
  write_log(run, {":", who.c_str(), " changed its password"});
  return CommandResult::password_changed;
}

std::string_view password_in_force(const Run& run, const PasswordEntry& entry) {
  if (run.changed_control_file && entry.source == PasswordSource::control_file)
    for (const auto& [line, written] : run.changed_control_file->written)
      if (line == entry.line) return written;
  return entry.password;
}

}  // namespace tagmind

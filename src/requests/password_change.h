// %PWD, %PASSWORD and %AREAFIXPWD: a node changes its request password,
// where the SysOp allows it (`pwdchange`). The new password is written where
// the old one is kept, every other byte kept, through the run's commit: the
// node's `password` line of the control file, or, with `crashmail_prefs`
// for a node whose password is its AREAFIXINFO password, that line of
// crashmail's configuration. The password itself is never logged nor shown.
#pragma once

#include <string_view>
#include <vector>

#include "core/run.h"
#include "reports/command_result.h"

namespace tagmind {

// The longest password a node may choose.
inline constexpr std::size_t kMaxPasswordLength = 8;

// Changes the password of node, whose password entry is entry, to the one
// word of arguments (the words after the command on its line, in upper
// case; the control file gets it in lower case, as it reads every line).
// password_changed; password_changes_not_allowed without `pwdchange`;
// password_malformed for no word, more than one (a blank in the password),
// more than 8 characters or a control character; password_unusable for a ';' or '%', which
// begin a comment in the control file (crashmail's AREAFIXINFO takes them); password_not_changed (after a log
// line that says why) when the entry's line is not found as it was read.
CommandResult change_password(Run& run, const NodeAddress& node, const PasswordEntry& entry,
                              const std::vector<std::string_view>& arguments);

// The password a request of entry's node must give: the one this run has
// written to the control file for it, else the one read. (An AREAFIXINFO
// password changed by the run stands in the entry itself.)
std::string_view password_in_force(const Run& run, const PasswordEntry& entry);

}  // namespace tagmind

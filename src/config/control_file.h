// The control file: reads every keyword line into the settings record.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/problem.h"
#include "core/run.h"

namespace tagmind {

// What a control-file keyword takes after it.
enum class KeywordValue {
  on_off,  // a switch (or the debug counter): nothing, or a word that says on or off
  value,   // a word, a path, an address, a list or the rest of the line
};

// The word after a switch keyword.
enum class SwitchWord {
  on,     // none, "yes", "on", "true" or "1"
  off,    // "no", "off", "false" or "0": the line sets nothing
  other,  // any other word: read as on, as the keyword alone (CHECK warns)
};
// Reads the word after a switch keyword, without regard to letter case.
SwitchWord read_switch_word(std::string_view arg);

struct ControlKeyword {
  std::string_view text;  // lower case
  KeywordValue value = KeywordValue::value;
};

// Every keyword the reader knows, in the order in which a line is compared
// with them (a line matches the first keyword it begins with).
std::vector<ControlKeyword> control_file_keywords();

// One keyword line as a checking read took it.
struct ControlLine {
  int number = 0;
  std::string_view keyword;
  std::string value;  // the text after the keyword, letter case as written, without comment and line end
};

// What a checking read of the control file (tagmind CHECK) gathers: the
// keyword lines it took and every problem it met.
struct ControlFileReading {
  std::vector<ControlLine> lines;
  Problems problems;
};

// Reads run.settings.control_file_name and fills run.settings; opens the log
// file. Stops the run (FatalStop) on a missing file, an unknown keyword, a
// missing zone, no matrix address or no scan path.
//
// With checking given, the read changes nothing on disk (the log file is not
// opened) and goes on past every problem: each one, and each warning a run
// would log or print, is added to checking->problems with its line; a
// keyword that runs into its argument ("logfiles" read as `logfile`), a
// switch given a word that says neither on nor off, a byte-order mark and an unknown keyword (named) are
// problems too. A control file that cannot be read is the one thing a
// checking read cannot go past: it prints the run's text and says so.
enum class ControlFileRead {
  read,          // the settings are filled
  cannot_read,   // checking only: the file cannot be read (the console says so); nothing is filled
};
ControlFileRead read_control_file(Run& run, ControlFileReading* checking = nullptr);

}  // namespace tagmind

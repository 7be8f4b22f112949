// The log file and console reporting, and the clock.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/format.h"
#include "core/run.h"

namespace tagmind {

// Reads the local date and time into run.date and run.time.
void read_clock(Run& run);

// Reports one text. Its first character is the level mark: '!' error or
// warning (also shown on the console without the mark), ':' ordinary event,
// '*' major event. Only the text up to the first CR, then the first LF, is
// reported. With a log file open, the line "%c %02d %s %02d:%02d:%02d TAGMIND %s"
// is appended (the clock is read first).
void write_log(Run& run, std::string_view text);
// The same for a text put together from pieces, as ":" + address +
// " added to " + tag, without a string of its own.
void write_log(Run& run, std::initializer_list<std::string_view> pieces);

// Closes the log file; later texts reach the console only, if their mark is '!'.
void close_log(Run& run);

// Three-letter English month name for month 1..12.
const char* month_name(int month);

}  // namespace tagmind

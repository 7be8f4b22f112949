/*
 * Turns a marked text into one line, shows it on the console when the mark is '!', and appends it
 * to an open log file behind a time stamp. Both forms of write_log end in the one that takes
 * pieces. The line buffer, the last stamp and its second stay in run.log between calls, so texts
 * of the same second share one stamp. With a log open, each reported text also sets run.date and
 * run.time anew.
 */
#include "core/log.h"

#include <cstring>

namespace tagmind {

const char* month_name(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Month 0 or 13 would index outside the names.
  if (month < 1 || month > 12) return "???";
  return names[month - 1];
}

void read_clock(Run& run) {
  host::LocalTime t = host::local_time();
  run.date.day = static_cast<std::uint8_t>(t.day);
  run.date.month = static_cast<std::uint8_t>(t.month);
  run.date.year = static_cast<std::uint16_t>(t.year);
  run.date.weekday = static_cast<std::uint8_t>(t.weekday);
  run.time.hours = static_cast<std::uint8_t>(t.hour);
  run.time.minutes = static_cast<std::uint8_t>(t.minute);
  run.time.seconds = static_cast<std::uint8_t>(t.second);
  run.time.hundredths = static_cast<std::uint8_t>(t.hundredths);
}

void write_log(Run& run, std::string_view text) { write_log(run, {text}); }

void write_log(Run& run, std::initializer_list<std::string_view> pieces) {
  LogFile& log = run.log;
  // The text goes into the line behind room for the time stamp, which goes
  // in front of all but the mark once the text is known to hold anything.
  // Only the text up to its first CR or LF is reported.
  constexpr std::size_t kRoom = 32;
  std::string& line = log.line;
  line.assign(kRoom, ' ');
  for (std::string_view piece : pieces) line += piece;
  std::size_t cut = line.size();
  const char* const text = line.data() + kRoom;
  if (const void* cr = std::memchr(text, '\r', cut - kRoom)) cut = static_cast<std::size_t>(static_cast<const char*>(cr) - line.data());
  // The search for LF covers only what the CR left, so the earlier break wins: "ab\ncd\ref" is cut
  // to "ab\ncd", then to "ab".
  if (const void* lf = std::memchr(text, '\n', cut - kRoom)) cut = static_cast<std::size_t>(static_cast<const char*>(lf) - line.data());
  line.resize(cut);
  // A text with nothing before its break has no mark to read, so it must leave here.
  if (line.size() == kRoom) return;
  const char mark = line[kRoom];
  if (mark == '!') run.out() << std::string_view(line).substr(kRoom + 1) << "\n";
  if (!log.is_open()) return;
  read_clock(run);
  // A key to compare, not a count of seconds. Months stay below 13, so each day and month give
  // their own number: 5 March gives 5 * 13 + 3 = 68. The year is left out, as the stamp does not
  // show it.
  const long second = (((run.date.day * 13L + run.date.month) * 24 + run.time.hours) * 60 + run.time.minutes) * 60 +
                      run.time.seconds;
  if (second != log.stamp_second) {
    // "%02d %s %02d:%02d:%02d TAGMIND ".
    auto two_digits = [](std::string& to, int value) {
      if (value < 0 || value > 99) {
        to += std::to_string(value);
        return;
      }
      to += static_cast<char>('0' + value / 10);
      to += static_cast<char>('0' + value % 10);
    };
    log.stamp.clear();
    two_digits(log.stamp, run.date.day);
    log.stamp += ' ';
    log.stamp += month_name(run.date.month);
    log.stamp += ' ';
    two_digits(log.stamp, run.time.hours);
    log.stamp += ':';
    two_digits(log.stamp, run.time.minutes);
    log.stamp += ':';
    two_digits(log.stamp, run.time.seconds);
    log.stamp += " TAGMIND ";
    log.stamp_second = second;
  }
  // "<mark> <stamp><text after the mark>": the stamp ends where the mark
  // stood.
  const std::size_t stamp_size = log.stamp.size();
  // The mark and the stamp need stamp_size + 1 places before the old mark. The usual stamp has 24
  // characters, so the line starts at 32 - 24 - 1 = 7 and the stamp fills 9 to 32, over the old
  // mark. A stamp longer than 31 first widens the room.
  if (stamp_size + 1 > kRoom) line.insert(0, stamp_size + 1 - kRoom, ' ');
  const std::size_t start = kRoom + (stamp_size + 1 > kRoom ? stamp_size + 1 - kRoom : 0) - stamp_size - 1;
  line[start] = mark;
  line[start + 1] = ' ';
  line.replace(start + 2, stamp_size, log.stamp);
  // The failure goes straight to the console, and once only, however many lines fail after it.
  if (!log.file.write_line(std::string_view(line).substr(start)) && !log.write_failure_reported) {
    log.write_failure_reported = true;
    run.out() << "Can't write the log file '" << run.settings.logfile << "'; its lines are lost from here on.\n";
  }
}

void close_log(Run& run) {
  if (run.log.is_open()) run.log.file.close();
}

}  // namespace tagmind

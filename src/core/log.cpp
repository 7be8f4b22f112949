#include "core/log.h"

namespace tagmind {

const char* month_name(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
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

void write_log(Run& run, std::string_view text) {
  // Only the first line of a text is reported.
  std::size_t cut = 0;
  for (const std::size_t size = text.size(); cut < size; ++cut) {
    const char c = text[cut];
    if (c <= '\r' && (c == '\r' || c == '\n')) break;
  }
  text = text.substr(0, cut);
  if (text.empty()) return;
  char mark = text[0];
  std::string_view body = text.substr(1);
  if (mark == '!') run.out() << body << "\n";
  LogFile& log = run.log;
  if (!log.is_open()) return;
  read_clock(run);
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
  std::string& line = log.line;
  line.assign(1, mark);
  line += ' ';
  line += log.stamp;
  line.append(body);
  line += '\n';
  // A log that cannot be written (a full disk) is reported on the console
  // once; the run goes on without it.
  if (!log.file.write(line) && !log.write_failure_reported) {
    log.write_failure_reported = true;
    run.out() << "Can't write the log file '" << run.settings.logfile << "'; its lines are lost from here on.\n";
  }
}

void write_log(Run& run, std::initializer_list<std::string_view> pieces) {
  std::string text = std::move(run.log.pieces);  // the buffer is lent out, and reused
  text.clear();
  for (std::string_view piece : pieces) text += piece;
  write_log(run, text);
  run.log.pieces = std::move(text);
}

void close_log(Run& run) {
  if (run.log.is_open()) run.log.file.close();
}

}  // namespace tagmind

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
  std::size_t cut = text.find('\r');
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  cut = text.find('\n');
  if (cut != std::string_view::npos) text = text.substr(0, cut);
  if (text.empty()) return;
  char mark = text[0];
  std::string_view body = text.substr(1);
  if (mark == '!') run.out() << body << "\n";
  if (!run.log.is_open()) return;
  read_clock(run);
  // "%c %02d %s %02d:%02d:%02d TAGMIND ", put together directly: a large
  // run writes tens of thousands of log lines.
  auto two_digits = [](std::string& to, int value) {
    if (value < 0 || value > 99) {
      to += std::to_string(value);
      return;
    }
    to += static_cast<char>('0' + value / 10);
    to += static_cast<char>('0' + value % 10);
  };
  std::string line;
  line.reserve(28 + body.size());
  line += mark;
  line += ' ';
  two_digits(line, run.date.day);
  line += ' ';
  line += month_name(run.date.month);
  line += ' ';
  two_digits(line, run.time.hours);
  line += ':';
  two_digits(line, run.time.minutes);
  line += ':';
  two_digits(line, run.time.seconds);
  line += " TAGMIND ";
  line.append(body);
  line += '\n';
  // A log that cannot be written (a full disk) is reported on the console
  // once; the run goes on without it.
  if (!run.log.file.write(line) && !run.log.write_failure_reported) {
    run.log.write_failure_reported = true;
    run.out() << "Can't write the log file '" << run.settings.logfile << "'; its lines are lost from here on.\n";
  }
}

void close_log(Run& run) {
  if (run.log.is_open()) run.log.file.close();
}

}  // namespace tagmind

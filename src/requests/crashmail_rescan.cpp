/*
 * Gathers the rescans that commands ask for during a run, then has crashmail make them one process
 * at a time and reports how each ended. The requests sit in a vector with one entry per area tag
 * and node. carry_out_crashmail_rescans walks it, waits for crashmail's lock, runs the program and
 * passes its end and output to read_crashmail_rescan, which turns them into a done flag, a count
 * or a reason. Failures are collected as text and become a single netmail when an alert node is
 * set. The vector is emptied at the end, so requests must be complete before that call.
 */
#include "requests/crashmail_rescan.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "areas/crashmail_areas.h"
#include "core/log.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/busy_file_lock.h"
#include "platform/host.h"
#include "platform/signals.h"
#include "requests/command_syntax.h"

namespace tagmind {
namespace {

bool same_rescan(const CrashmailRescan& rescan, const PrefsArea& area, const NodeAddress& node) {
  return rescan.tag == area.tag && rescan.node == node;
}

// What crashmail writes while it waits for its lock.
constexpr std::string_view kWaitingForLock = "is already in use, waiting";

// The lines of crashmail's output that only tell how it gets on.
bool is_progress_line(std::string_view line) {
  // Matched as prefixes. "Rescanned " is here for a count line that rescanned_count does not
  // accept: it then passes as progress, and the rescan ends as done without a count instead of
  // failed.
  constexpr std::string_view kProgress[] = {
      "CrashMail end", "Scanning for ",       "Inspecting message",       "Sending ",
      "Rescanned ",    "Creating directory ", "Creating JAM messagebase "};
  if (line.starts_with("CrashMail II") && line.ends_with("started successfully!")) return true;
  if (line.find(kWaitingForLock) != std::string_view::npos) return true;
  return std::any_of(std::begin(kProgress), std::end(kProgress),
                     [&](std::string_view start) { return line.starts_with(start); });
}

// The views point into the text behind output, which must outlive them. Blank lines are dropped:
// "a\r\n\r\nb " gives "a" and "b".
std::vector<std::string_view> output_lines(std::string_view output) {
  std::vector<std::string_view> lines;
  while (!output.empty()) {
    const std::size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
    if (!line.empty()) lines.push_back(line);
    // The last line may lack its newline. Without this break npos + 1 would wrap to 0,
    // remove_prefix would take nothing off and the loop would not end.
    if (end == std::string_view::npos) break;
    output.remove_prefix(end + 1);
  }
  return lines;
}

// "Rescanned N messages": N.
std::optional<int> rescanned_count(std::string_view line) {
  constexpr std::string_view kStart = "Rescanned ";
  // Both tests can share one blank, so "Rescanned messages" passes them; it is turned down below
  // because no number stands at pos.
  if (!line.starts_with(kStart) || !line.ends_with(" messages")) return std::nullopt;
  std::size_t pos = kStart.size();
  std::optional<std::int16_t> count = read_int16(line, pos, Int16Range::reject, Sign::none);
  // pos now stands behind the number, and the rest must match exactly: "Rescanned 12 new messages"
  // is no count line.
  if (!count || line.substr(pos) != " messages") return std::nullopt;
  return *count;
}

// Waits while crashmail's lock is held (by a crashmail run that started
// after this run's commit), up to `locktimeout`; false when it is still
// held then.
bool wait_for_crashmail_lock(const Settings& settings, const std::string& busy_file) {
  // The steady clock keeps the limit right when the system time is changed during the wait.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(settings.locktimeout);
  // The lock is looked at before the time, so a free lock gives true even with a `locktimeout` of
  // 0.
  while (busy_file_holder(busy_file) != BusyFileHolder::none) {
    // A stop signal ends the wait early with the same answer as a timeout.
    if (stop_signal() != 0 || std::chrono::steady_clock::now() >= give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

// Runs one rescan.
CrashmailRescanResult run_crashmail_rescan(const Settings& settings, const CrashmailRescan& rescan) {
  const std::string busy_file = crashmail_busy_file(settings);
  // Made up front because two cases use it: the lock was not free before the start, or crashmail
  // itself waited too long for it.
  const std::string lock_held =
      format("crashmail's lock '%s' was held for %d seconds", busy_file.c_str(), settings.locktimeout);
  CrashmailRescanResult result;
  if (!wait_for_crashmail_lock(settings, busy_file)) {
    result.reason = lock_held;
    return result;
  }
  // crashmail may still have taken its lock in between: it then waits, and
  // is given up (SIGTERM) once it has waited `locktimeout`, while it holds
  // nothing yet.
  const auto started = std::chrono::steady_clock::now();
  // The callback answers true to give crashmail up. Both conditions are needed: a crashmail that
  // has not said it waits is at work and may take longer than `locktimeout`. The time counts
  // afresh from `started`, so one rescan can wait nearly twice `locktimeout` in all.
  const ProgramRun ran = run_program(
      crashmail_program_path(settings), crashmail_rescan_arguments(settings, rescan),
      [&](std::string_view output) {
        return output.find(kWaitingForLock) != std::string_view::npos &&
               std::chrono::steady_clock::now() - started >= std::chrono::seconds(settings.locktimeout);
      });
  result = read_crashmail_rescan(ran);
  // Puts the real cause in place of "it was ended by signal N". A crashmail that waited but then
  // ended by itself keeps the reason read from its output.
  if (!result.done && ran.output.find(kWaitingForLock) != std::string::npos &&
      ran.ended == ProgramRun::Ended::signalled)
    result.reason = lock_held;
  return result;
}

// Text for the SysOp to read; the run itself uses the argument vector. Both come from
// crashmail_rescan_arguments, so the command shown has the same arguments as the one that failed.
std::string command_line(const Settings& settings, const CrashmailRescan& rescan) {
  std::string line = crashmail_program_path(settings);
  for (const std::string& argument : crashmail_rescan_arguments(settings, rescan)) line += " " + argument;
  return line;
}

// The netmail to the SysOp that lists the rescans crashmail did not make.
void write_rescan_alert(Run& run, const std::string& failures) {
  const NodeAddress& alert = run.settings.alertnode;
  const MessageRoute route = route_to(run.settings, alert);
  const std::string text =
      "crashmail could not make the rescans below, which links asked for in this run; their subscriptions\r\n"
      "stand. Each can be made by hand with the command below it, once the cause is mended.\r\n\r\n" +
      failures;
  MessageHeader header =
      write_message_header(run, tagmind_from_name(route.origin), "SysOp",
                           format("Rescans not made on %s", address_text(route.origin).c_str()), route);
  std::string path;
  host::Outcome failure;
  if (write_netmail(run, header, route, text, OnWriteFailure::warn, &path, &failure) == NetmailResult::not_created) {
    write_log(run, format("!Warning: Open failed for output message %s%s", path.c_str(), failure.because().c_str()));
    return;
  }
  write_log(run, format(":Failed rescans reported to %s", address_text(alert).c_str()));
}

}  // namespace

RescanResult request_crashmail_rescan(std::vector<CrashmailRescan>& rescans, const PrefsArea& area,
                                      const NodeAddress& node, int rescan_depth) {
  if (area.messagebase == Messagebase::pass_through) return RescanResult::passthrough;
  const std::optional<int> count = rescan_message_count(rescan_depth);
  for (CrashmailRescan& rescan : rescans) {
    if (!same_rescan(rescan, area, node)) continue;
    // No count means no RESCANMAX, thus no limit, and outranks any number. 100 followed by 500
    // becomes 500, 500 followed by no count becomes no count, and after that no number changes it.
    if (rescan.max_messages && (!count || *count > *rescan.max_messages)) rescan.max_messages = count;
    return RescanResult::requested;
  }
  rescans.push_back(CrashmailRescan{area.tag, node, count});
  return RescanResult::requested;
}

void drop_crashmail_rescans(std::vector<CrashmailRescan>& rescans, const PrefsArea& area, const NodeAddress& node) {
  std::erase_if(rescans, [&](const CrashmailRescan& rescan) { return same_rescan(rescan, area, node); });
}

std::vector<std::string> crashmail_rescan_arguments(const Settings& settings, const CrashmailRescan& rescan) {
  // The path in full: the SysOp may run the command from anywhere.
  std::vector<std::string> arguments = {
      "SETTINGS",   host::absolute_host_path(host::host_path(settings.crashmail_prefs)),
      "RESCAN",     rescan.tag,
      "RESCANNODE", format_crashmail_address(crashmail_address(rescan.node))};
  // Without a limit the keyword has to go too, not just its number.
  if (rescan.max_messages) {
    arguments.push_back("RESCANMAX");
    arguments.push_back(std::to_string(*rescan.max_messages));
  }
  return arguments;
}

// The order of the tests matters: first how the process ended, then its exit code, then a count
// line, and last a line that is not progress. Each later test relies on the earlier ones having
// passed.
CrashmailRescanResult read_crashmail_rescan(const ProgramRun& run) {
  CrashmailRescanResult result;
  const std::vector<std::string_view> lines = output_lines(run.output);
  switch (run.ended) {
    case ProgramRun::Ended::not_started:
      result.reason = "it could not be started (" + run.failure.reason() + ")";
      return result;
    case ProgramRun::Ended::signalled:
      result.reason = format("it was ended by signal %d", run.signal);
      return result;
    case ProgramRun::Ended::exited:
      break;
  }
  // Set only for a process that exited by itself; otherwise it stays empty and the log line shows
  // no exit code.
  result.exit_code = run.exit_code;
  if (run.exit_code != 0) {
    // crashmail says why in its last lines ("Configuration error in ...:"
    // and the reason below it).
    std::string said;
    // Starts at the last line but one: of five lines it takes 3 and 4, of one line just that. The
    // size is tested first because the subtraction is unsigned and would wrap.
    for (std::size_t i = lines.size() >= 2 ? lines.size() - 2 : 0; i < lines.size(); ++i) {
      if (!said.empty()) said += ' ';
      said += lines[i];
    }
    result.reason = said.empty() ? "it said nothing" : said;
    return result;
  }
  // All lines are searched for a count before any is judged as an error, so an unfamiliar line
  // does not fail a rescan that reported its count.
  for (std::string_view line : lines) {
    if (std::optional<int> count = rescanned_count(line)) {
      result.done = true;
      result.count = count;
      return result;
    }
  }
  for (std::string_view line : lines) {
    if (!is_progress_line(line)) {
      result.reason = std::string(line);
      return result;
    }
  }
  result.done = true;
  return result;
}

bool carry_out_crashmail_rescans(Run& run) {
  std::string failures;
  for (const CrashmailRescan& rescan : run.crashmail_rescans) {
    // Tested before each rescan, so those already made stand. It breaks instead of returning so
    // that failures collected so far are still reported.
    if (stop_signal() != 0) {
      write_log(run, format("!Stopped by signal %d before crashmail's rescans; not made: %s for %s and those after it",
                            stop_signal(), rescan.tag.c_str(), address_text(rescan.node).c_str()));
      break;
    }
    const AddressText node = address_text(rescan.node);
    const CrashmailRescanResult result = run_crashmail_rescan(run.settings, rescan);
    const std::string exit_code = result.exit_code ? format(" (exit code %d)", *result.exit_code) : std::string();
    if (result.done) {
      const std::string done = result.count
                                   ? format(":crashmail rescanned %s for %s: %d message(s)%s", rescan.tag.c_str(),
                                            node.c_str(), *result.count, exit_code.c_str())
                                   : format(":crashmail rescanned %s for %s; it told no count at its LOGLEVEL%s",
                                            rescan.tag.c_str(), node.c_str(), exit_code.c_str());
      write_log(run, done);
      // The first character is the log's mark, which the console does not show.
      run.out() << done.substr(1) << "\n";
      continue;
    }
    write_log(run, format("!crashmail's rescan of %s for %s failed%s: %s; the subscription stays", rescan.tag.c_str(),
                          node.c_str(), exit_code.c_str(), result.reason.c_str()));
    failures += format("%s for %s: %s%s\r\n  %s\r\n\r\n", rescan.tag.c_str(), node.c_str(), result.reason.c_str(),
                       exit_code.c_str(), command_line(run.settings, rescan).c_str());
  }
  // Emptied whatever the outcome, so a second call would not repeat a rescan.
  run.crashmail_rescans.clear();
  // A net of 0 means that no alert node is set; the failures are then told in the log alone.
  if (failures.empty() || run.settings.alertnode.net == 0) return false;
  write_rescan_alert(run, failures);
  return true;
}

}  // namespace tagmind

#include "app/driver.h"

#include <cstdlib>
#include <new>

#include "app/check_mode.h"
#include "app/command_line.h"
#include "app/manual.h"
#include "app/run_commit.h"
#include "areas/areas_file.h"
#include "areas/crashmail_areas.h"
#include "config/control_file.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/state_files.h"
#include "lifecycle/new_areas.h"
#include "lifecycle/remote_deletions.h"
#include "netmail/message_file.h"
#include "netmail/netmail_scan.h"
#include "platform/ascii.h"
#include "platform/path_text.h"
#include "platform/run_lock.h"
#include "platform/signals.h"
#include "reports/notify.h"
#include "requests/crashmail_rescan.h"
#include "requests/que_file.h"
#include "requests/request_processing.h"

namespace tagmind {
namespace {

void show_usage(Run& run) {
  run.out() << "Usage: tagmind <[EC] [FIND] [ADD] [DELETE] [NOTIFY] [QUERY]> [node] [echo(s)]\n"
               "               [-c<Tagmind.Ctl>] [-a<Areas.Bbs>] [-h<1|2>] [-e] [-m] [-k]\n\n"
               "       EC ................ Process echo change requests (auto mode).\n"
               "       FIND .............. Find a node.\n"
               "       ADD ............... Add <node> to <echo(s)>.\n"
               "       DELETE ............ Delete <node> from <echo(s)>.\n"
               "       NOTIFY ............ Notify all nodes of their echo status.\n"
               "       QUERY ............. List available echos.\n"
               "       CHECK ............. Check the control file and the files it names; change nothing.\n"
               "       <node> ............ Node number.\n"
               "       <echo(s)> ......... Echos to add or delete <node> to/from.\n"
               "       --version ......... Show the version number.\n"
               "       -c<Tagmind.Ctl> ... Tagmind control file (default is 'Tagmind.Ctl').\n"
               "       -a<Areas.Bbs> ..... Areas file (overrides what's in 'Tagmind.Ctl').\n"
               "       -h<1|2> ........... Use high water mark 1 (default) or 2 during rescan.\n"
               "       -e ................ Disable/Enable new area processing.\n"
               "       -m ................ Turn command line changes into a message.\n"
               "       -k ................ Forces messages to be marked as kill/sent.\n"
               "       -r ................ Forces area rescan for manual add.\n\n"
               "Please see the documentation for details.\n";
}

// Reads the options from the last argument back to the first, so that the
// leftmost of a repeated option wins, and takes every accepted one out of
// the arguments: what remains is the command word, the node and the areas,
// in their order, wherever the options stood. False (after the console
// text) for an unknown option.
bool read_options(Run& run, std::vector<std::string>& args) {
  Settings& s = run.settings;
  for (std::size_t i = args.size(); i-- > 0;) {
    std::string& arg = args[i];
    if (arg.empty() || (arg[0] != '-' && arg[0] != '/')) continue;
    char letter = arg.size() > 1 ? to_lower_ascii(arg[1]) : '\0';
    std::string value = arg.size() > 2 ? arg.substr(2) : std::string();
    switch (letter) {
      case 'a':
        s.areas_files.push_back(value);  // as written: the backup takes its letter case
        s.areas_files_from_command_line = true;
        break;
      case 'c':
        s.control_file_name = value;
        break;
      case 'd':
        ++s.debug;
        break;
      case 'e':
        s.newareasprocess = true;
        break;
      case 'h': {
        long mode = std::strtol(value.c_str(), nullptr, 10);
        s.high_water_mark_mode = (mode == 0 || mode < -32768 || mode > 32767) ? 1 : static_cast<int>(mode);
        break;
      }
      case 'k':
        s.killsent = kAttrKillSent;
        break;
      case 'm':
        s.changes_as_message = true;
        break;
      case 'r':
        s.rescan_on_manual_add = true;
        break;
      default:
        run.out() << "Unknown command line argument '" << arg << "'\n";
        return false;
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return true;
}

// Compares the upper-cased command word with the mode prefixes, in order,
// each over its own length: ECHO selects EC, DELE selects DELETE.
RunMode read_command_word(const std::string& word) {
  struct Prefix {
    const char* text;
    RunMode mode;
  };
  static const Prefix prefixes[] = {{"EC", RunMode::ec},      {"FIN", RunMode::find},   {"ADD", RunMode::add},
                                    {"DEL", RunMode::del},    {"NOT", RunMode::notify}, {"QUE", RunMode::query},
                                    {"CHECK", RunMode::check}};
  for (const Prefix& p : prefixes)
    if (word.compare(0, std::char_traits<char>::length(p.text), p.text) == 0) return p.mode;
  return RunMode::none;
}

// The runs that hold the run lock: those that may change files, and with
// `crashmail_prefs` every run, since each takes crashmail's lock to read its
// configuration (and one that has the run lock may clear a lock a killed run
// left behind).
bool takes_run_lock(const Run& run) {
  switch (run.mode) {
    case RunMode::ec:
    case RunMode::add:
    case RunMode::del:
    case RunMode::notify:
      return true;
    default:
      return run.settings.changes_as_message || !run.settings.crashmail_prefs.empty();
  }
}

// The stop for a state file that is a symbolic link.
std::string link_text(const std::string& file) {
  return format("!'%s' is a symbolic link; Tagmind opens its own files only as they are, so nothing was changed: "
                "remove the link and run again",
                file.c_str());
}

// The line an EC run ends with, on the console and in the log: what it did,
// once its changes are made.
void report_what_was_done(Run& run) {
  const RunTally& t = run.tally;
  const std::string text =
      format("Summary: %s answered, %s added and %d removed, %s created and %d deleted, %s written",
             counted(t.requests_answered, "request", "requests").c_str(),
             counted(t.subscriptions_added, "subscription", "subscriptions").c_str(), t.subscriptions_removed,
             counted(t.areas_created, "area", "areas").c_str(), t.areas_deleted,
             counted(run.messages.written, "message", "messages").c_str());
  run.out() << text << "\n";
  write_log(run, ":" + text);
}

// The lock lies beside the first areas file unless `lockfile` or `statedir`
// puts it elsewhere: where that file (or its directory) is missing or cannot
// be read, that is the problem to report, with the text a run that reads
// the areas files stops with, rather than the lock file that could not be
// made there.
void stop_if_areas_file_missing(Run& run) {
  const Settings& s = run.settings;
  if (!s.lockfile.empty() || !s.statedir.empty() || s.areas_files.empty()) return;
  const std::string& first = s.areas_files.front();
  if (std::optional<std::string> why = host::access_problem(first, host::Access::read_file))
    fatal_stop(run, format("!Open failed for areas file '%s' (%s), exiting.", host::shown_path(first).c_str(),
                           why->c_str()));
}

// Takes the run lock (a state file that is a symbolic link stops the run),
// waiting for another run that holds it, then finishes the commit of a run
// that was killed in it and removes what runs that ended early left behind.
void take_run_lock(Run& run, RunLock& lock, RunCommit& commit) {
  const std::string path = run_lock_file(run.settings);
  switch (lock.acquire(
      path, run.settings.locktimeout,
      // Shown at once, on a console and in a pipe alike, while the run waits.
      [&] { run.out() << format("Waiting for another run, which holds the lock '%s'...\n", path.c_str()) << std::flush; },
      [] { return stop_signal() != 0; })) {
    case RunLock::Result::acquired:
      break;
    case RunLock::Result::timed_out:
      fatal_stop(run, format("!Another run holds the lock '%s'; gave up after %d seconds, nothing was changed",
                             path.c_str(), run.settings.locktimeout));
    case RunLock::Result::interrupted:
      fatal_stop(run, format("!Stopped by signal %d while waiting for the lock '%s'; nothing was changed",
                             stop_signal(), path.c_str()));
    case RunLock::Result::cannot_open:
      if (lock.failure().is_link()) fatal_stop(run, link_text(path));
      stop_if_areas_file_missing(run);
      fatal_stop(run, format("!Can't open the lock file '%s'%s; nothing was changed", path.c_str(),
                             lock.failure().because().c_str()));
  }
  // Tagmind's own files are never reached through a link: a link planted
  // there stops the run before anything changes.
  for (const std::string& file : state_files(run.settings)) {
    host::FileIdentity there;
    if (host::identify_host(host::host_path(file), there, host::Follow::no) && there.symbolic_link)
      fatal_stop(run, link_text(file));
  }
  commit.recover(run);
  // After the recovery, which a killed run's lock on crashmail guarded.
  remove_stale_crashmail_lock(run);
}

void run_ec_mode(Run& run) {
  // A netmail path that names no directory must not pass for an empty
  // netmail directory: nothing could be answered there.
  const std::string& netmail = run.settings.netmail();
  if (!host::is_directory(netmail))
    fatal_stop(run, format("!Netmail directory '%s' is not a directory, exiting.", netmail.c_str()));
  run.messages.next = first_free_message_number(netmail);
  read_que_file(run);
  write_log(run, format("*Begin v%s", kVersion));
  ScanLists scan;
  scan.requests.assign(run.settings.scan_directories.size(), {});
  int found = 0;
  for (std::size_t i = 0; i < run.settings.scan_directories.size(); ++i) found += scan_netmail_directory(run, i, scan);
  if (found == 0) {
    write_log(run, ":No new messages to process");
    if (!run.que.empty()) {
      read_areas_files(run);
      check_que_arrivals(run);
    }
    return;
  }
  read_areas_files(run);
  if (found != static_cast<int>(run.new_areas.size())) {
    run.out() << "Processing Tagmind messages...\n";
    process_requests(run, scan.requests);
  }
  process_remote_deletions(run, scan.remote_deletions);
  create_new_areas(run);
  if (!run.que.empty()) check_que_arrivals(run);
}

void run_notify_mode(Run& run) {
  if (!run.settings.logallchanges) close_log(run);
  write_log(run, format("*Begin v%s, command line NOTIFY", kVersion));
  read_areas_files(run);
  notify_all_nodes(run);
}

void run_command_line_mode(Run& run, const std::vector<std::string>& args) {
  if (!run.settings.logallchanges) close_log(run);
  write_log(run, format("*Begin v%s, command line", kVersion));
  if (args.size() < 2 || args[1].empty()) fatal_console(run, "You must specify a node number.\n");
  std::optional<NodeAddress> node = parse_node_argument(run.settings, args[1]);
  if (!node) fatal_console(run, "Invalid net/node number '" + args[1] + "', try again.");
  read_areas_files(run);
  run.out() << "\n";
  run_manual_command(run, *node, args);
}

}  // namespace

int finish_run(Run& run, RunCommit& commit, int code) {
  run.marks.finishing = true;
  if (code != 3 && run.crashmail_lock.held() && !run.crashmail_lock.still_held()) {
    // A crashmail run took the lock as this run took it (crashmail looks
    // for its busy file and makes it in two steps): it may be using the
    // configuration, so it is not replaced.
    write_log(run, format("!crashmail took its lock '%s' while this run held it; nothing was changed, run again",
                          run.crashmail_lock.path().c_str()));
    code = 3;
  }
  if (code == 3) {
    // A run that stops early changes nothing: its requests are answered by
    // the next run.
    commit.abandon(run);
  } else {
    const RunChanges changes = commit.finish(run);
    switch (changes) {
      case RunChanges::none:
        break;
      case RunChanges::made:
        code = 1;
        break;
      case RunChanges::conflicted:
      case RunChanges::incomplete:
      case RunChanges::failed:
        code = 3;
        break;
    }
    if (run.mode == RunMode::ec && changes != RunChanges::failed) report_what_was_done(run);
  }
  // crashmail may use its configuration again.
  run.crashmail_lock.release();
  // The rescans on crashmail's configuration, which crashmail makes now that
  // the subscriptions are real; those it does not make are reported to the
  // SysOp in a message of its own, committed alone.
  if (code == 3) {
    run.crashmail_rescans.clear();
  } else if (!run.crashmail_rescans.empty() && carry_out_crashmail_rescans(run)) {
    run.messages.msgids.save(run.transaction, state_file(run.settings, kMsgidSerialFile));
    commit.commit(run);
  }
  if (run.marks.unauthorised_new_area) write_log(run, ":Unauthorized address to create new area(s)");
  write_log(run, "*End");
  close_log(run);
  if (run.tally.areas_created > 0 && code != 3) code = 2;
  return code;
}

int run_program(Run& run, std::vector<std::string> args) {
  const CommandLineRequest request = special_request(args);
  if (request == CommandLineRequest::version) {
    run.out() << version_line() << "\n";
    return 0;
  }
  run.out() << "Tagmind v" << kVersion << " - EchoMail area manager\n\n";
  RunLock lock;  // held until the run has ended, its commit included
  RunCommit commit(run.settings);
  try {
    if (args.empty()) {
      run.out() << "Usage: tagmind <command> [options], or type \"tagmind ?\" for extended help.\n";
      return finish_run(run, commit, 3);
    }
    read_clock(run);
    if (std::optional<std::string> name = host::get_env("TAGMIND")) {
      run.settings.control_file_name = *name;
      capitalise_path(run.settings.control_file_name);
    }
    if (request == CommandLineRequest::usage) {
      show_usage(run);
      return finish_run(run, commit, 0);
    }
    if (!join_option_values(run, args) || !read_options(run, args)) return finish_run(run, commit, 3);
    if (args.empty()) args.emplace_back();  // options alone: no command word
    std::string& word = args[0];
    upper_case(word);
    if (!word.empty() && (word[0] == '?' || word[0] == 'H')) {
      show_usage(run);
      return finish_run(run, commit, 0);
    }
    run.mode = read_command_word(word);
    if (run.mode == RunMode::none) {
      run.out() << "You must specify a function, type \"tagmind ?\" for help.\n";
      return finish_run(run, commit, 3);
    }
    if (run.mode == RunMode::check) return run_check_mode(run);
    read_control_file(run);
    run.tear_line = format("\r\n\r\n--- Tagmind v%s\r\n", kVersion);
    if (takes_run_lock(run)) take_run_lock(run, lock, commit);
    switch (run.mode) {
      case RunMode::ec:
        run_ec_mode(run);
        break;
      case RunMode::notify:
        run_notify_mode(run);
        break;
      default:
        run_command_line_mode(run, args);
        break;
    }
    return finish_run(run, commit, 0);
  } catch (const FatalStop&) {
    if (run.marks.finishing) return 3;
    return finish_run(run, commit, 3);
  } catch (const std::bad_alloc&) {
    // Memory ran out where no operation of its own could say why (a node
    // list grown past what the host gives, say): the run stops as after a
    // fatal stop, and changes nothing.
    write_log(run, "!Error: Can't reallocate memory");
    if (run.marks.finishing) return 3;
    return finish_run(run, commit, 3);
  }
}

}  // namespace tagmind

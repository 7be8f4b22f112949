#include "platform/transaction.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>

#include "platform/ascii.h"
#include "platform/file_replacement.h"
#include "platform/record_fields.h"

namespace tagmind {
namespace {

// Temporary files of this system start with this prefix and the process id,
// and end in ".tmp": hidden, and matched by no tosser's "*.msg".
constexpr std::string_view kTemporaryPrefix = ".tagmind.";
constexpr std::string_view kJournalHead = "TAGMIND-JOURNAL 1";
constexpr std::string_view kJournalEnd = "END";

std::string temporary_name(const std::string& directory, std::string_view name) {
  std::string path = directory == "." ? std::string() : directory + "/";
  path += kTemporaryPrefix;
  path += std::to_string(host::process_id());
  path += '.';
  path.append(name);
  path += ".tmp";
  return path;
}

std::string base_name(const std::string& host_path) {
  std::size_t cut = host_path.rfind('/');
  return cut == std::string::npos ? host_path : host_path.substr(cut + 1);
}

// Anything of that name, a symbolic link not followed.
bool exists(const std::string& host_path) {
  host::FileIdentity identity;
  return host::identify_host(host_path, identity, host::Follow::no).ok();
}

// --- The journal: one step a line, fields separated by blanks (see
// platform/record_fields.h).

// What the run read of a file that a replacement moves over or a removal
// takes away: nothing (no check), that it was missing, or the file with its
// identity. The journal keeps its size and modification time: "-",
// "missing" or "<size>:<ns>"; device and inode are known only to the run
// that read it.
struct AsRead {
  enum class Kind { unknown, missing, file };
  Kind kind = Kind::unknown;
  host::FileIdentity identity;  // device and inode 0 when read from the journal
};

// Whether the file found at the swap is the one the run read: the same file
// (device and inode, where known), not written since (size and modification
// time; the change time moves with every rename and link, so it is no sign).
bool still_as_read(const AsRead& as_read, const host::FileIdentity& found) {
  switch (as_read.kind) {
    case AsRead::Kind::unknown:
      return true;
    case AsRead::Kind::missing:
      return false;
    case AsRead::Kind::file:
      break;
  }
  const host::FileIdentity& read = as_read.identity;
  const bool same_file = read.inode == 0 || (found.device == read.device && found.inode == read.inode);
  return same_file && found.size == read.size && found.modified_ns == read.modified_ns;
}

// One change of a commit, as the journal names it: one line of the journal,
// its kind's letter and its fields.
struct Step {
  enum class Kind : char {
    replace = 'R',    // path, temporary, backup, as_read: temporary swapped into place at path, the old
                      // file kept as backup (or set aside when it is not the one the run read)
    directory = 'D',  // path: a directory made
    message = 'M',    // temporary, directory, number: a message published
    write = 'W',      // path, offset, bytes: bytes written into a file
    append = 'A',     // path, offset, bytes: bytes appended to a file that was offset bytes long
    remove = 'X',     // path, as_read: a file removed (left when it is not the one the run read)
  };
  Kind kind = Kind::remove;
  std::string path;
  std::string temporary;
  std::string backup;     // "" for none
  std::string directory;
  std::int64_t number = 0;
  std::int64_t offset = 0;
  std::string bytes;
  AsRead as_read;
};

std::string as_read_field(const AsRead& as_read) {
  switch (as_read.kind) {
    case AsRead::Kind::unknown:
      return "-";
    case AsRead::Kind::missing:
      return "missing";
    case AsRead::Kind::file:
      break;
  }
  return std::to_string(as_read.identity.size) + ':' + std::to_string(as_read.identity.modified_ns);
}

std::string journal_line(const Step& step) {
  std::string line(1, static_cast<char>(step.kind));
  switch (step.kind) {
    case Step::Kind::replace:
      line += ' ' + encode_path(step.path) + ' ' + encode_path(step.temporary) + ' ' + encode_path(step.backup) +
              ' ' + as_read_field(step.as_read);
      break;
    case Step::Kind::directory:
      line += ' ' + encode_path(step.path);
      break;
    case Step::Kind::remove:
      line += ' ' + encode_path(step.path) + ' ' + as_read_field(step.as_read);
      break;
    case Step::Kind::message:
      line += ' ' + encode_path(step.temporary) + ' ' + encode_path(step.directory) + ' ' + std::to_string(step.number);
      break;
    case Step::Kind::write:
    case Step::Kind::append:
      line += ' ' + encode_path(step.path) + ' ' + std::to_string(step.offset) + ' ' + encode_bytes(step.bytes);
      break;
  }
  return line + '\n';
}

// A number of the journal, unsigned decimal, into out; false for a field
// that holds none.
bool number_in(std::string_view field, std::int64_t& out) {
  if (field.empty()) return false;
  std::int64_t value = 0;
  for (char ch : field) {
    if (ch < '0' || ch > '9' || value > (INT64_MAX - (ch - '0')) / 10) return false;
    value = value * 10 + (ch - '0');
  }
  out = value;
  return true;
}

std::optional<Step> parse_journal_line(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  if (fields.empty() || fields[0].size() != 1) return std::nullopt;
  Step step;
  step.kind = static_cast<Step::Kind>(fields[0][0]);
  auto path = [&](std::size_t i, std::string& out) {
    if (i >= fields.size()) return false;
    std::optional<std::string> decoded = decode_path(fields[i]);
    if (!decoded) return false;
    out = *decoded;
    return true;
  };
  auto number = [&](std::size_t i, std::int64_t& out) { return i < fields.size() && number_in(fields[i], out); };
  auto bytes = [&](std::size_t i) {
    std::optional<std::string> decoded = i < fields.size() ? decode_bytes(fields[i]) : std::nullopt;
    if (decoded) step.bytes = std::move(*decoded);
    return decoded.has_value();
  };
  auto as_read = [&](std::size_t i) {
    if (fields[i] == "-" || fields[i] == "missing") {
      step.as_read.kind = fields[i] == "-" ? AsRead::Kind::unknown : AsRead::Kind::missing;
      return true;
    }
    const std::size_t colon = fields[i].find(':');
    std::int64_t size = 0, modified = 0;
    if (colon == std::string_view::npos || !number_in(fields[i].substr(0, colon), size) ||
        !number_in(fields[i].substr(colon + 1), modified))
      return false;
    step.as_read.kind = AsRead::Kind::file;
    step.as_read.identity.exists = true;
    step.as_read.identity.size = size;
    step.as_read.identity.modified_ns = modified;
    return true;
  };
  bool whole = false;
  switch (step.kind) {
    case Step::Kind::replace:
      // The last field came later: a journal without it swaps without the
      // check of the file swapped out.
      whole = (fields.size() == 4 || (fields.size() == 5 && as_read(4))) && path(1, step.path) &&
              path(2, step.temporary) && path(3, step.backup);
      break;
    case Step::Kind::directory:
      whole = fields.size() == 2 && path(1, step.path);
      break;
    case Step::Kind::remove:
      // As for a replacement, the file as read came later.
      whole = (fields.size() == 2 || (fields.size() == 3 && as_read(2))) && path(1, step.path);
      break;
    case Step::Kind::message:
      whole = fields.size() == 4 && path(1, step.temporary) && path(2, step.directory) && number(3, step.number);
      break;
    case Step::Kind::write:
    case Step::Kind::append:
      whole = fields.size() == 4 && path(1, step.path) && number(2, step.offset) && bytes(3);
      break;
  }
  if (!whole) return std::nullopt;
  return step;
}

// --- Carrying out the steps. Each can be done again after a kill without
// doing anything twice.

// The failure text of a file that could not be moved to its place.
std::string move_failure(const std::string& from, const std::string& to, const host::Outcome& outcome) {
  return "Can't move '" + from + "' to '" + to + "'" + outcome.because();
}

// Moves the version of a file that the swap took out of its place (at
// aside) to a name of its own beside the file: "<file>.conflict", or
// ".conflict.2" and on when that is taken, so that no earlier one is lost.
// The name it got, or "" (with a failure) when none could be had.
std::string set_aside(const std::string& file, const std::string& aside, CommitReport& report) {
  for (int n = 1; n <= 99; ++n) {
    std::string name = file + ".conflict";
    if (n > 1) name.append(".").append(std::to_string(n));
    host::Outcome moved = host::rename_host_no_replace(aside, name);
    if (moved) return name;
    if (!moved.name_taken()) {
      report.failures.push_back("Can't keep the other version of '" + file + "' as '" + name + "'" + moved.because() +
                                "; it is '" + aside + "'");
      return {};
    }
  }
  report.failures.push_back("No name is free beside '" + file + "' for its other version, which is '" + aside + "'");
  return {};
}

// What becomes of the version that a replacement took out of its place (at
// aside): kept under the backup name, or removed when none is wanted; set
// aside as a conflict when it is not the file the run read: another program
// changed the file while the run worked.
void place_old_version(const Step& step, const std::string& aside, const host::FileIdentity& old,
                       CommitReport& report, std::set<std::string>& touched) {
  if (!still_as_read(step.as_read, old)) {
    report.conflicts.push_back({step.path, set_aside(step.path, aside, report)});
    return;
  }
  if (step.backup.empty()) {
    host::unlink_host(aside);
    return;
  }
  touched.insert(host::host_directory(step.backup));
  // Kept there already (a run killed after this, without exchange): rename
  // leaves two names of one file as they are.
  host::FileIdentity backup;
  if (host::identify_host(step.backup, backup, host::Follow::no) && host::same_file(backup, old)) {
    host::unlink_host(aside);
    return;
  }
  if (host::Outcome kept = host::rename_host(aside, step.backup); !kept) {
    report.backups_not_kept.push_back({step.path, kept});
    host::unlink_host(aside);
  }
}

// Copies the file at from to a new file at to (readable by the owner alone,
// as the file may hold passwords) and makes it durable.
host::Outcome copy_file(const std::string& from, const std::string& to) {
  host::File old, copy;
  std::string bytes;
  if (!old.open_host(from, host::File::Mode::read) || !old.read_all(bytes)) return old.outcome();
  old.close();
  if (copy.open_host(to, host::File::Mode::create_private) && copy.write(bytes)) copy.sync();
  copy.close();
  if (!copy.outcome()) host::unlink_host(to);
  return copy.outcome();
}

// The replacement on a file system that cannot swap two files: the old
// version is first linked (or, without hard links, copied) under a temporary
// name, checked and placed, then the new one is moved over the file's name,
// which is never missing. Another program's save by rename between the check
// and the move cannot be told here.
void replace_without_exchange(const Step& step, CommitReport& report, std::set<std::string>& touched) {
  host::FileIdentity old;
  const bool nothing_to_keep = step.backup.empty() && step.as_read.kind == AsRead::Kind::unknown;
  if (!nothing_to_keep && host::identify_host(step.path, old, host::Follow::no)) {
    const std::string aside = temporary_name(host::host_directory(step.path), base_name(step.path) + ".old");
    if (exists(aside)) host::unlink_host(aside);
    host::Outcome kept = host::link_host(step.path, aside);
    if (kept) {
      host::identify_host(aside, old, host::Follow::no);
    } else {
      kept = copy_file(step.path, aside);
    }
    if (kept) {
      place_old_version(step, aside, old, report, touched);
    } else if (!step.backup.empty()) {
      report.backups_not_kept.push_back({step.path, kept});
    }
  } else if (step.as_read.kind == AsRead::Kind::file) {
    report.conflicts.push_back({step.path, {}});  // another program removed it
  }
  if (host::Outcome moved = host::rename_host(step.temporary, step.path)) {
    ++report.replaced;
  } else {
    report.failures.push_back(move_failure(step.temporary, step.path, moved));
  }
}

// The second name that a replacement gives its new file before the swap:
// ".tagmind.<pid>.<name>.new.tmp" beside ".tagmind.<pid>.<name>.tmp".
std::string kept_name(const std::string& temporary) {
  return temporary.substr(0, temporary.size() - std::string_view(".tmp").size()) + ".new.tmp";
}

// Puts the new file (at its second name) back at the file's name, which a
// program other than the run has given a file of its own (there is one:
// other_there) after the swap; that file is set aside as a conflict. False,
// with a failure, when the new file cannot be put back.
bool put_back_new_version(const Step& step, const std::string& second, bool other_there, CommitReport& report) {
  host::Outcome moved = other_there ? host::exchange_host(second, step.path)
                                    : host::rename_host_no_replace(second, step.path);
  if (moved && other_there) {
    report.conflicts.push_back({step.path, set_aside(step.path, second, report)});
    return true;
  }
  if (moved) {
    report.conflicts.push_back({step.path, {}});  // the other program removed it
    return true;
  }
  if (moved.unsupported()) {
    // Without an exchange: the other version first to its own name, then the
    // new one to the file's.
    const std::string kept = set_aside(step.path, step.path, report);
    if (kept.empty()) return false;
    report.conflicts.push_back({step.path, kept});
    moved = host::rename_host_no_replace(second, step.path);
  }
  if (!moved) report.failures.push_back(move_failure(second, step.path, moved));
  return moved.ok();
}

// Carries out a replacement. The new file (at temporary) gets a second name,
// then is swapped into place in one step (exchange), right after which the
// version swapped out (now at temporary) is checked against the one the run
// read, so that a change another program made at any time before the swap
// is caught; that version is kept as the backup, or set aside as a conflict.
// Done again after a kill or a power loss, the step finds where it was: the
// new file's second name and the file's name are one file once it is
// swapped.
void apply_replace(const Step& step, CommitReport& report, std::set<std::string>& touched) {
  const std::string second = kept_name(step.temporary);
  host::FileIdentity at_temporary, new_file, in_place;
  if (!host::identify_host(step.temporary, at_temporary, host::Follow::no)) {
    if (exists(second)) host::unlink_host(second);  // done before the kill
    return;
  }
  touched.insert(host::host_directory(step.path));
  if (!host::identify_host(second, new_file, host::Follow::no)) {
    if (host::Outcome named = host::link_host(step.temporary, second); !named) {
      report.failures.push_back(move_failure(step.temporary, step.path, named));
      return;
    }
    new_file = at_temporary;
  }
  host::identify_host(step.path, in_place, host::Follow::no);
  // Swapped once the temporary name no longer holds the new file, whatever
  // stands at the file's name by now.
  const bool swapped = !host::same_file(at_temporary, new_file);
  const bool new_in_place = host::same_file(in_place, new_file);
  if (swapped && !new_in_place) {
    // Swapped before a kill, and since then another program has saved the
    // file (or removed it): this run's version goes back in place, the other
    // program's is set aside as a conflict.
    if (!put_back_new_version(step, second, in_place.exists, report)) return;
  } else if (!swapped) {
    host::hold_at_swap(step.path);
    host::Outcome moved = host::exchange_host(step.temporary, step.path);
    if (moved.missing()) {
      // Nothing to swap with: moved in place, unless a file appears there
      // meanwhile.
      moved = host::rename_host_no_replace(step.temporary, step.path);
      if (moved.name_taken()) moved = host::exchange_host(step.temporary, step.path);
    }
    if (moved.unsupported()) {
      replace_without_exchange(step, report, touched);
      host::unlink_host(second);
      return;
    }
    if (!moved) {
      report.failures.push_back(move_failure(step.temporary, step.path, moved));
      return;
    }
    ++report.replaced;
  }
  host::FileIdentity old;
  if (host::identify_host(step.temporary, old, host::Follow::no)) {
    place_old_version(step, step.temporary, old, report, touched);
  } else if (step.as_read.kind == AsRead::Kind::file) {
    report.conflicts.push_back({step.path, {}});  // another program removed it
  }
  // The second name goes while it is the new file's (a version set aside
  // failed to move is never removed with it).
  host::FileIdentity at_second;
  if (host::identify_host(second, at_second, host::Follow::no) && host::same_file(at_second, new_file))
    host::unlink_host(second);
}

// The names in a directory, in lower case, read afresh: a message that a
// tosser has just written, in any letter case, must be seen.
std::set<std::string> names_in(const std::string& directory) {
  std::vector<std::string> listed;
  host::list_directory(directory, listed);
  std::set<std::string> names;
  for (const std::string& name : listed) names.insert(lower_cased(name));
  return names;
}

// Publishes a prepared message under the first free number from number on,
// by the rule numbering gives (never over an existing message in any case).
// taken holds the lower-case names in the directory.
bool publish(const std::string& temporary, const std::string& directory, std::int64_t number,
             const MessageNumberRule& numbering, std::set<std::string>& taken, std::vector<std::string>& failures) {
  for (std::int64_t n = std::max<std::int64_t>(number, numbering.lowest); n <= numbering.highest; ++n) {
    const std::string file = numbering.file_name(static_cast<int>(n));
    if (taken.count(file)) continue;
    taken.insert(file);
    host::Outcome moved = host::rename_host_no_replace(temporary, directory + "/" + file);
    if (moved) return true;
    if (moved.name_taken()) continue;
    failures.push_back("Can't publish the message '" + temporary + "' in '" + directory + "'" + moved.because());
    return false;
  }
  failures.push_back("No message number up to " + std::to_string(numbering.highest) + " is free in '" + directory +
                     "' for '" + temporary + "'");
  return false;
}

// What carrying out the steps keeps track of: the directories whose entries
// changed, and the names in each message directory.
struct Progress {
  std::set<std::string> touched;
  std::map<std::string, std::set<std::string>> names;
};

// Writes bytes at offset into the file at path and makes them durable.
host::Outcome write_at(const std::string& path, std::int64_t offset, std::string_view bytes) {
  host::File file;
  if (file.open_host(path, host::File::Mode::update) && file.seek(offset) && file.write(bytes)) file.sync();
  file.close();
  return file.outcome();
}

// What became of an append.
enum class Appended { done, changed_meanwhile, failed };

// Appends bytes to the file at path, which was offset bytes long when the
// journal was written, and makes them durable. Done again after a kill or a
// power loss, it finds what reached the file: the bytes whole (then they are
// only synced), none of them (appended), or a part of them, cut short or with
// blocks that never got their data (written again over it). A file shorter
// than offset, or with other bytes after it, was changed by another program
// meanwhile, and is left alone.
Appended append_verified(const std::string& path, std::int64_t offset, const std::string& bytes,
                         host::Outcome& outcome) {
  host::FileIdentity before;
  host::identify_host(path, before, host::Follow::links);  // size 0 when missing
  const std::int64_t end = offset + static_cast<std::int64_t>(bytes.size());
  if (before.size < offset) return Appended::changed_meanwhile;
  host::File file;
  if (before.size == offset) {
    if (file.open_host(path, host::File::Mode::append) && file.write(bytes)) file.sync();
    file.close();
    outcome = file.outcome();
    return outcome ? Appended::done : Appended::failed;
  }
  std::string tail;
  if (file.open_host(path, host::File::Mode::read) && file.seek(offset)) file.read_all(tail);
  file.close();
  if (!(outcome = file.outcome())) return Appended::failed;
  if (tail.compare(0, bytes.size(), bytes) == 0 && tail.size() >= bytes.size()) {
    outcome = host::fsync_host(path);
    return outcome ? Appended::done : Appended::failed;
  }
  if (before.size > end) return Appended::changed_meanwhile;
  // What a power loss leaves of an append: a part of its bytes, and blocks
  // of zeros that never got theirs. Any other byte there is another
  // program's, which is not written over.
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (tail[i] != bytes[i] && tail[i] != '\0') return Appended::changed_meanwhile;
  outcome = write_at(path, offset, bytes);
  return outcome ? Appended::done : Appended::failed;
}

// Carries out one step.
void apply_step(const Step& step, const MessageNumberRule& numbering, CommitReport& report, Progress& progress) {
  std::set<std::string>& touched = progress.touched;
  switch (step.kind) {
    case Step::Kind::replace:
      apply_replace(step, report, touched);
      return;
    case Step::Kind::directory: {
      touched.insert(host::host_directory(step.path));
      host::Outcome made = host::mkdir_host(step.path);
      host::FileIdentity there;
      if (made) {
        ++report.directories;
      } else if (!host::identify_host(step.path, there, host::Follow::links) || !there.directory) {
        report.failures.push_back("Can't create directory '" + step.path + "'" + made.because());
      }
      return;
    }
    case Step::Kind::message: {
      if (!exists(step.temporary)) return;
      touched.insert(step.directory);
      auto names = progress.names.find(step.directory);
      if (names == progress.names.end())
        names = progress.names.emplace(step.directory, names_in(step.directory)).first;
      if (publish(step.temporary, step.directory, step.number, numbering, names->second, report.failures))
        ++report.published;
      return;
    }
    case Step::Kind::write:
      if (host::Outcome written = write_at(step.path, step.offset, step.bytes); !written)
        report.failures.push_back("Can't write into '" + step.path + "'" + written.because());
      return;
    case Step::Kind::append: {
      host::Outcome outcome;
      switch (append_verified(step.path, step.offset, step.bytes, outcome)) {
        case Appended::done:
          touched.insert(host::host_directory(step.path));
          break;
        case Appended::changed_meanwhile:
          report.failures.push_back("'" + step.path + "' changed before the lines for it were appended");
          break;
        case Appended::failed:
          report.failures.push_back("Can't append to '" + step.path + "'" + outcome.because());
          break;
      }
      return;
    }
    case Step::Kind::remove: {
      touched.insert(host::host_directory(step.path));
      // Done again after a kill, the name may hold a new file by now (the
      // tosser's next message of that number): that one stays.
      if (host::FileIdentity now; step.as_read.kind == AsRead::Kind::file &&
                                  host::identify_host(step.path, now, host::Follow::no) &&
                                  !still_as_read(step.as_read, now)) {
        report.failures.push_back("'" + step.path + "' is not the file the run read; it was not removed");
        return;
      }
      if (host::Outcome removed = host::unlink_host(step.path)) {
        ++report.removed;
      } else if (exists(step.path)) {
        report.failures.push_back("Can't remove '" + step.path + "'" + removed.because());
      }
      return;
    }
  }
}

// Carries out the steps in order, then makes the changed directories
// durable.
void apply_steps(const std::vector<Step>& steps, const MessageNumberRule& numbering, CommitReport& report) {
  Progress progress;
  for (const Step& step : steps) apply_step(step, numbering, report, progress);
  for (const std::string& directory : progress.touched)
    if (host::Outcome synced = host::fsync_host(directory); !synced)
      report.failures.push_back("Can't make directory '" + directory + "' durable" + synced.because());
}

// Writes the journal and makes it durable: written and synced under a fresh
// name of its own, then moved to its name (which replaces whatever is there,
// a symbolic link too, and writes nothing through it), and its directory
// synced.
host::Outcome write_journal(const std::string& path, const std::vector<Step>& steps) {
  std::string text(kJournalHead);
  text += '\n';
  for (const Step& step : steps) text += journal_line(step);
  text += kJournalEnd;
  text += '\n';
  const std::string fresh = temporary_file_beside(path);
  host::File file;
  if (file.open_host(fresh, host::File::Mode::create_new) && file.write(text)) file.sync();
  host::Outcome written = file.close() ? host::rename_host(fresh, path) : file.outcome();
  if (!written) {
    host::unlink_host(fresh);
    return written;
  }
  host::Outcome synced = host::fsync_host(host::host_directory(path));
  if (synced) return synced;
  // The journal is in place but may not last: the commit does not go on.
  // It must not stay either, or the next run would carry out its steps
  // without the new files, which the failed commit removes. A journal that
  // cannot be removed stays, and the commit goes on from it.
  return host::unlink_host(path) ? synced : host::Outcome();
}

host::Outcome remove_journal(const std::string& path) {
  host::Outcome removed = host::unlink_host(path);
  return removed ? host::fsync_host(host::host_directory(path)) : removed;
}

// The id of the process that made a temporary file, from its name
// (".tagmind.<pid>.<name>.tmp"); 0 for a name of no temporary file.
long temporary_file_owner(const std::string& name) {
  if (name.compare(0, kTemporaryPrefix.size(), kTemporaryPrefix) != 0 || !name.ends_with(".tmp")) return 0;
  std::size_t start = kTemporaryPrefix.size();
  std::size_t end = name.find('.', start);
  if (end == std::string::npos || end == start) return 0;
  long pid = 0;
  for (std::size_t i = start; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
    if (pid > 1L << 30) break;
  }
  return pid;
}

// Removes the temporary files of ended runs from a directory. The recovery
// comes before this process makes a temporary file of its own, so one that
// bears its id was left by an earlier process with the same id (process 1
// of a container starts every run).
int remove_leftovers(const std::string& directory) {
  int removed = 0;
  std::vector<std::string> names;
  host::list_directory(directory, names);
  for (const std::string& name : names) {
    const long pid = temporary_file_owner(name);
    if (pid == 0 || (pid != host::process_id() && !host::process_ended(pid))) continue;
    if (host::unlink_host(directory + "/" + name)) ++removed;
  }
  return removed;
}

}  // namespace

Transaction::~Transaction() { abort(); }

bool Transaction::prepare_message(const std::string& directory, int number, host::File& file) {
  const std::string dir = host::absolute_host_path(host::host_path(directory));
  const std::string temporary = temporary_name(dir, std::to_string(number));
  if (!file.open_host(temporary, host::File::Mode::create_new)) return false;
  messages_.push_back(Message{temporary, dir, number});
  return true;
}

void Transaction::complete_message(const std::string& temporary) {
  // A message is mostly completed soon after it was prepared: the search
  // starts at the last one.
  for (auto m = messages_.rbegin(); m != messages_.rend(); ++m)
    if (m->temporary == temporary) {
      m->complete = true;
      return;
    }
}

void Transaction::drop_message(const std::string& temporary) {
  auto it = std::find_if(messages_.begin(), messages_.end(),
                         [&](const Message& m) { return m.temporary == temporary; });
  if (it == messages_.end()) return;
  host::unlink_host(it->temporary);
  messages_.erase(it);
}

void Transaction::expect_unchanged(const std::string& path, const host::FileIdentity& identity) {
  expected_.push_back(Expected{path, host::absolute_host_path(host::host_path(path)), identity});
}

void Transaction::prepare_replacement(const std::string& path, bool text, Backup backup, host::File& file) {
  plan_replacement(path, text, backup, true, file);
}

void Transaction::replace_state_file(const std::string& path, std::string_view contents) {
  host::File file;
  plan_replacement(path, true, Backup::none, false, file);
  file.write(contents);
  finish_replacement(path, file);
}

void Transaction::plan_replacement(const std::string& path, bool text, Backup backup, bool follow_link,
                                   host::File& file) {
  Replacement r;
  r.name = path;
  const std::string on_disk = host::absolute_host_path(host::host_path(path));
  host::FileIdentity named;
  const bool link = follow_link && host::identify_host(on_disk, named, host::Follow::no) && named.symbolic_link;
  r.target = link ? host::resolved_host_path(on_disk) : on_disk;
  r.target_is_name = !link;
  r.temporary = temporary_file_beside(r.target);
  if (backup == Backup::old) {
    // A link keeps its backup beside the file it names; a plain file beside
    // itself, under the name the run gives with ".Old" in the letter case of
    // the file's own name (a file named *.Old has no backup of its own).
    const std::string backup_path = backup_name(link ? r.target : path);
    std::string backup_host = link ? backup_path : host::absolute_host_path(host::host_path(backup_path));
    if (host::resolved_host_path(backup_host) != host::resolved_host_path(r.target)) r.backup = backup_host;
  }
  // A later replacement of the same file wins.
  std::erase_if(replacements_, [&](const Replacement& other) {
    if (other.target != r.target) return false;
    if (exists(other.temporary)) host::unlink_host(other.temporary);
    return true;
  });
  // The new text of a file that is there is no more readable than the
  // file (crashmail's configuration and the control file hold passwords):
  // the owner's alone until the commit gives it the file's mode and owner.
  const host::File::Mode creation = exists(r.target) ? host::File::Mode::create_private : host::File::Mode::create_new;
  if (!file.open_host(r.temporary, creation, text)) {
    r.status = CommitReport::Status::cannot_create;
    r.failure = file.outcome();
  }
  replacements_.push_back(std::move(r));
}

void Transaction::finish_replacement(const std::string& path, host::File& file) {
  for (auto r = replacements_.rbegin(); r != replacements_.rend(); ++r) {
    if (r->name != path) continue;
    if (!file.close() && r->status == CommitReport::Status::committed) {
      r->status = CommitReport::Status::write_failed;
      r->failure = file.outcome();
    }
    return;
  }
}

void Transaction::replace_file(const std::string& path, std::string_view contents, bool text, Backup backup) {
  host::File file;
  prepare_replacement(path, text, backup, file);
  file.write(contents);
  finish_replacement(path, file);
}

void Transaction::make_directory(const std::string& path) {
  directories_.push_back(host::absolute_host_path(host::host_path(path)));
}

bool Transaction::directory_planned(const std::string& path) const {
  const std::string host = host::absolute_host_path(host::host_path(path));
  return std::find(directories_.begin(), directories_.end(), host) != directories_.end();
}

void Transaction::remove_file(const std::string& path) {
  removals_.push_back(host::absolute_host_path(host::host_path(path)));
}

void Transaction::write_into(const std::string& path, std::int64_t offset, std::string bytes) {
  const std::string host = host::absolute_host_path(host::host_path(path));
  for (Write& w : writes_) {
    if (w.path == host && w.offset == offset) {
      w.bytes = std::move(bytes);
      return;
    }
  }
  writes_.push_back(Write{host, offset, std::move(bytes)});
}

std::optional<std::string> Transaction::planned_bytes(const std::string& path, std::int64_t offset) const {
  const std::string host = host::absolute_host_path(host::host_path(path));
  for (const Write& w : writes_)
    if (w.path == host && w.offset == offset) return w.bytes;
  return std::nullopt;
}

void Transaction::append_to(const std::string& path, std::string bytes) {
  const std::string host = host::absolute_host_path(host::host_path(path));
  for (Append& a : appends_) {
    if (a.path == host) {
      a.bytes += bytes;
      return;
    }
  }
  appends_.push_back(Append{host, std::move(bytes)});
}

bool Transaction::empty() const {
  return replacements_.empty() && messages_.empty() && directories_.empty() && removals_.empty() &&
         writes_.empty() && appends_.empty();
}

void Transaction::forget_changes() {
  expected_.clear();
  replacements_.clear();
  messages_.clear();
  directories_.clear();
  removals_.clear();
  writes_.clear();
  appends_.clear();
}

void Transaction::abort() {
  for (const Message& m : messages_) host::unlink_host(m.temporary);
  for (const Replacement& r : replacements_)
    if (exists(r.temporary)) host::unlink_host(r.temporary);
  forget_changes();
}

CommitReport Transaction::commit(const std::string& journal, const MessageNumberRule& numbering) {
  CommitReport report;
  // A message never completed is no message.
  std::erase_if(messages_, [](const Message& m) {
    if (!m.complete) host::unlink_host(m.temporary);
    return !m.complete;
  });
  if (empty()) {
    abort();
    return report;
  }
  auto fail = [&](CommitReport::Status status, const std::string& file, const host::Outcome& failure) {
    report.status = status;
    report.file = file;
    report.failure = failure;
    abort();
    return report;
  };

  // 1. What the run read and replaces must be as it was read.
  for (const Expected& e : expected_) {
    host::FileIdentity now;
    host::identify_host(e.host, now, host::Follow::links);
    if (!(now == e.identity)) return fail(CommitReport::Status::changed_meanwhile, e.name, host::Outcome());
  }

  // 2. The new files (written beside the old ones since) whole, with the old
  // ones' mode and owner.
  std::set<std::string> file_systems;  // one directory on each file system that holds new files
  std::set<std::uint64_t> devices;
  auto note_file_system = [&](const std::string& host_path) {
    host::FileIdentity file;
    if (host::identify_host(host_path, file, host::Follow::links) && devices.insert(file.device).second)
      file_systems.insert(host::host_directory(host_path));
  };
  for (const Replacement& r : replacements_) {
    if (r.status != CommitReport::Status::committed) return fail(r.status, r.name, r.failure);
    host::copy_mode_and_owner(r.target, r.temporary);  // none to copy when the file is new
    note_file_system(r.temporary);
  }
  for (const Message& m : messages_) note_file_system(m.temporary);
  // 3. Everything new durable: one syncfs for each file system.
  for (const std::string& directory : file_systems)
    if (host::Outcome synced = host::sync_file_system(directory); !synced)
      return fail(CommitReport::Status::not_durable, directory, synced);

  // 4. The journal: from here on the commit is certain.
  std::vector<Step> steps;
  auto add = [&](Step::Kind kind, const std::string& path) -> Step& {
    steps.emplace_back();
    steps.back().kind = kind;
    steps.back().path = path;
    return steps.back();
  };
  for (const Replacement& r : replacements_) {
    Step& step = add(Step::Kind::replace, r.target);
    step.temporary = r.temporary;
    step.backup = r.backup;
    // The file as the run read it (the last reading of that name).
    for (const Expected& e : expected_)
      if (e.name == r.name) step.as_read = {e.identity.exists ? AsRead::Kind::file : AsRead::Kind::missing, e.identity};
  }
  for (const std::string& d : directories_) add(Step::Kind::directory, d);
  for (const Message& m : messages_) {
    Step& step = add(Step::Kind::message, {});
    step.temporary = m.temporary;
    step.directory = m.directory;
    step.number = m.number;
  }
  for (const Write& w : writes_) {
    Step& step = add(Step::Kind::write, w.path);
    step.offset = w.offset;
    step.bytes = w.bytes;
  }
  for (const Append& a : appends_) {
    host::FileIdentity file;
    host::identify_host(a.path, file, host::Follow::links);
    Step& step = add(Step::Kind::append, a.path);
    step.offset = file.size;  // 0 when missing
    step.bytes = a.bytes;
  }
  for (const std::string& x : removals_) {
    // The file to remove as it is now, which step 1 found as the run read it.
    Step& step = add(Step::Kind::remove, x);
    host::FileIdentity file;
    if (host::identify_host(x, file, host::Follow::no)) step.as_read = {AsRead::Kind::file, file};
  }
  if (host::Outcome written = write_journal(journal, steps); !written)
    return fail(CommitReport::Status::not_durable, journal, written);

  // 5. The changes, in the journal's order; then the journal goes.
  apply_steps(steps, numbering, report);
  // The files by the names the run gave them: the other version of a file
  // changed meanwhile beside that name (or, for a link, beside the file it
  // names).
  for (const Replacement& r : replacements_) {
    for (CommitReport::BackupNotKept& not_kept : report.backups_not_kept)
      if (not_kept.file == r.target) not_kept.file = r.name;
    for (CommitReport::Conflict& conflict : report.conflicts) {
      if (conflict.file != r.target) continue;
      conflict.file = r.name;
      if (r.target_is_name && !conflict.other_version.empty())
        conflict.other_version = r.name + conflict.other_version.substr(r.target.size());
    }
  }
  if (host::Outcome removed = remove_journal(journal); !removed)
    report.failures.push_back("Can't remove the journal '" + journal + "'" + removed.because());
  forget_changes();
  return report;
}

RecoveryReport Transaction::recover(const std::string& journal, const std::vector<std::string>& directories,
                                    const MessageNumberRule& numbering) {
  RecoveryReport recovery;
  std::string text;
  if (host::Outcome read = host::read_state_file(journal, text); !read && !read.missing()) {
    // The temporary files stay too: the changes the journal names may need
    // them.
    recovery.failures.push_back("Can't read the journal '" + journal + "'" + read.because() +
                                ": the changes it names, if any, were not made");
    recovery.journal_unreadable = true;
    return recovery;
  } else if (read) {
    // A journal without its last line was never finished: the commit had not
    // begun, and its files are only temporary ones. A whole journal with a
    // line that names no change (written by another version) is reported and
    // not carried out.
    std::vector<Step> steps;
    const std::vector<std::string> lines = host::split_lines(text);
    bool whole = lines.size() >= 2 && lines.front() == std::string(kJournalHead) + "\n" &&
                 lines.back() == std::string(kJournalEnd) + "\n";
    for (std::size_t i = 1; whole && i + 1 < lines.size(); ++i) {
      std::optional<Step> step = parse_journal_line(std::string_view(lines[i]).substr(0, lines[i].size() - 1));
      if (!step) {
        recovery.failures.push_back("Can't read line " + std::to_string(i + 1) + " of the journal '" + journal +
                                    "': the changes it names were not made");
        whole = false;
      } else {
        steps.push_back(std::move(*step));
      }
    }
    if (whole) {
      CommitReport report;
      apply_steps(steps, numbering, report);
      recovery.finished_commit = true;
      recovery.failures = std::move(report.failures);
      recovery.conflicts = std::move(report.conflicts);
      for (const CommitReport::BackupNotKept& not_kept : report.backups_not_kept)
        recovery.failures.push_back("Can't keep the previous version of '" + not_kept.file + "'" +
                                    not_kept.failure.because());
    }
    if (host::Outcome removed = remove_journal(journal); !removed)
      recovery.failures.push_back("Can't remove the journal '" + journal + "'" + removed.because());
  }
  std::set<std::string> seen;
  for (const std::string& directory : directories)
    if (seen.insert(directory).second) recovery.temporary_files_removed += remove_leftovers(directory);
  return recovery;
}

std::string temporary_file_beside(const std::string& host_path) {
  return temporary_name(host::host_directory(host_path), base_name(host_path));
}

}  // namespace tagmind

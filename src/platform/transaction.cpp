#include "platform/transaction.h"

#include <algorithm>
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

// " (<the system's reason>)", as it follows a file name in a failure text.
std::string because(const host::Outcome& outcome) { return " (" + outcome.reason() + ")"; }

// --- The journal: one step a line, fields separated by blanks (see
// platform/record_fields.h).

// One change of a commit, as the journal names it: one line of the journal,
// its kind's letter and its fields.
struct Step {
  enum class Kind : char {
    replace = 'R',    // path, temporary, backup: temporary moved over path, the old file kept as backup
    directory = 'D',  // path: a directory made
    message = 'M',    // temporary, directory, number: a message published
    write = 'W',      // path, offset, bytes: bytes written into a file
    append = 'A',     // path, offset, bytes: bytes appended to a file that was offset bytes long
    remove = 'X',     // path: a file removed
  };
  Kind kind = Kind::remove;
  std::string path;
  std::string temporary;
  std::string backup;     // "" for none
  std::string directory;
  std::int64_t number = 0;
  std::int64_t offset = 0;
  std::string bytes;
};

std::string journal_line(const Step& step) {
  std::string line(1, static_cast<char>(step.kind));
  switch (step.kind) {
    case Step::Kind::replace:
      line += ' ' + encode_path(step.path) + ' ' + encode_path(step.temporary) + ' ' + encode_path(step.backup);
      break;
    case Step::Kind::directory:
    case Step::Kind::remove:
      line += ' ' + encode_path(step.path);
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
  auto number = [&](std::size_t i, std::int64_t& out) {
    if (i >= fields.size() || fields[i].empty()) return false;
    std::int64_t value = 0;
    for (char ch : fields[i]) {
      if (ch < '0' || ch > '9' || value > (std::int64_t{1} << 50)) return false;
      value = value * 10 + (ch - '0');
    }
    out = value;
    return true;
  };
  auto bytes = [&](std::size_t i) {
    std::optional<std::string> decoded = i < fields.size() ? decode_bytes(fields[i]) : std::nullopt;
    if (decoded) step.bytes = std::move(*decoded);
    return decoded.has_value();
  };
  bool whole = false;
  switch (step.kind) {
    case Step::Kind::replace:
      whole = fields.size() == 4 && path(1, step.path) && path(2, step.temporary) && path(3, step.backup);
      break;
    case Step::Kind::directory:
    case Step::Kind::remove:
      whole = fields.size() == 2 && path(1, step.path);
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

// Keeps the present version of target under backup, with no moment in which
// backup is missing: a hard link (or, where the file system has none, a copy)
// under a temporary name is moved over the backup name.
host::Outcome keep_backup(const std::string& target, const std::string& backup) {
  // Kept already (a run killed after this step): a second link would be a
  // link to the same file, which rename leaves in place.
  host::FileIdentity t, b;
  if (host::identify_host(target, t, host::Follow::links) && host::identify_host(backup, b, host::Follow::links) &&
      t.device == b.device && t.inode == b.inode)
    return host::Outcome();
  const std::string staging = temporary_name(host::host_directory(backup), base_name(backup));
  if (exists(staging)) host::unlink_host(staging);
  if (!host::link_host(target, staging)) {
    host::File old, copy;
    std::string bytes;
    if (!old.open_host(target, host::File::Mode::read) || !old.read_all(bytes)) return old.outcome();
    old.close();
    if (!copy.open_host(staging, host::File::Mode::create_new)) return copy.outcome();
    copy.write(bytes);
    host::Outcome synced = copy.close() ? host::fsync_host(staging) : copy.outcome();
    if (!synced) {
      host::unlink_host(staging);
      return synced;
    }
  }
  return host::rename_host(staging, backup);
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
    failures.push_back("Can't publish the message '" + temporary + "' in '" + directory + "'" + because(moved));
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

// Writes bytes at offset into the file at path.
host::Outcome write_at(const std::string& path, std::int64_t offset, std::string_view bytes) {
  host::File file;
  if (file.open_host(path, host::File::Mode::update) && file.seek(offset)) file.write(bytes);
  file.close();
  return file.outcome();
}

// Appends bytes to the file at path (created when missing) and syncs it.
host::Outcome append_synced(const std::string& path, std::string_view bytes) {
  host::File file;
  if (file.open_host(path, host::File::Mode::append) && file.write(bytes)) file.sync();
  file.close();
  return file.outcome();
}

// Carries out one step.
void apply_step(const Step& step, const MessageNumberRule& numbering, CommitReport& report, Progress& progress) {
  std::set<std::string>& touched = progress.touched;
  switch (step.kind) {
    case Step::Kind::replace: {
      if (!exists(step.temporary)) return;  // done before the kill
      touched.insert(host::host_directory(step.path));
      if (!step.backup.empty() && exists(step.path)) {
        if (host::Outcome kept = keep_backup(step.path, step.backup)) {
          touched.insert(host::host_directory(step.backup));
        } else {
          report.backups_not_kept.push_back({step.path, kept.reason()});
        }
      }
      if (host::Outcome moved = host::rename_host(step.temporary, step.path)) {
        ++report.replaced;
      } else {
        report.failures.push_back("Can't move '" + step.temporary + "' to '" + step.path + "'" + because(moved));
      }
      return;
    }
    case Step::Kind::directory: {
      touched.insert(host::host_directory(step.path));
      host::Outcome made = host::mkdir_host(step.path);
      host::FileIdentity there;
      if (made) {
        ++report.directories;
      } else if (!host::identify_host(step.path, there, host::Follow::links) || !there.directory) {
        report.failures.push_back("Can't create directory '" + step.path + "'" + because(made));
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
        report.failures.push_back("Can't write into '" + step.path + "'" + because(written));
      return;
    case Step::Kind::append: {
      host::FileIdentity file;
      host::identify_host(step.path, file, host::Follow::links);
      const std::int64_t size = file.size;  // 0 when missing
      if (size == step.offset + static_cast<std::int64_t>(step.bytes.size()) && !step.bytes.empty()) return;  // done
      if (size != step.offset) {
        report.failures.push_back("'" + step.path + "' changed before the lines for it were appended");
        return;
      }
      touched.insert(host::host_directory(step.path));
      if (host::Outcome appended = append_synced(step.path, step.bytes); !appended)
        report.failures.push_back("Can't append to '" + step.path + "'" + because(appended));
      return;
    }
    case Step::Kind::remove: {
      touched.insert(host::host_directory(step.path));
      if (host::Outcome removed = host::unlink_host(step.path)) {
        ++report.removed;
      } else if (exists(step.path)) {
        report.failures.push_back("Can't remove '" + step.path + "'" + because(removed));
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
      report.failures.push_back("Can't make directory '" + directory + "' durable" + because(synced));
}

// Writes the journal and makes it durable (the file and its directory entry).
host::Outcome write_journal(const std::string& path, const std::vector<Step>& steps) {
  std::string text(kJournalHead);
  text += '\n';
  for (const Step& step : steps) text += journal_line(step);
  text += kJournalEnd;
  text += '\n';
  host::File file;
  if (!file.open_host(path, host::File::Mode::create)) return file.outcome();
  file.write(text);
  if (!file.close()) {
    host::unlink_host(path);
    return file.outcome();
  }
  host::Outcome synced = host::fsync_host(path);
  return synced ? host::fsync_host(host::host_directory(path)) : synced;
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

// Removes the temporary files of ended runs from a directory.
int remove_leftovers(const std::string& directory) {
  int removed = 0;
  std::vector<std::string> names;
  host::list_directory(directory, names);
  for (const std::string& name : names) {
    const long pid = temporary_file_owner(name);
    if (pid == 0 || pid == host::process_id() || !host::process_ended(pid)) continue;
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
  Replacement r;
  r.name = path;
  const std::string on_disk = host::absolute_host_path(host::host_path(path));
  host::FileIdentity named;
  const bool link = host::identify_host(on_disk, named, host::Follow::no) && named.symbolic_link;
  r.target = link ? host::resolved_host_path(on_disk) : on_disk;
  r.temporary = temporary_name(host::host_directory(r.target), base_name(r.target));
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
  if (!file.open_host(r.temporary, host::File::Mode::create_new, text)) {
    r.status = CommitReport::Status::cannot_create;
    r.reason = file.outcome().reason();
  }
  replacements_.push_back(std::move(r));
}

void Transaction::finish_replacement(const std::string& path, host::File& file) {
  for (auto r = replacements_.rbegin(); r != replacements_.rend(); ++r) {
    if (r->name != path) continue;
    if (!file.close() && r->status == CommitReport::Status::committed) {
      r->status = CommitReport::Status::write_failed;
      r->reason = file.outcome().reason();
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
  auto fail = [&](CommitReport::Status status, const std::string& file, const std::string& reason) {
    report.status = status;
    report.file = file;
    report.reason = reason;
    abort();
    return report;
  };

  // 1. What the run read and replaces must be as it was read.
  for (const Expected& e : expected_) {
    host::FileIdentity now;
    host::identify_host(e.host, now, host::Follow::links);
    if (!(now == e.identity)) return fail(CommitReport::Status::changed_meanwhile, e.name, {});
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
    if (r.status != CommitReport::Status::committed) return fail(r.status, r.name, r.reason);
    host::copy_mode_and_owner(r.target, r.temporary);  // none to copy when the file is new
    note_file_system(r.temporary);
  }
  for (const Message& m : messages_) note_file_system(m.temporary);
  // 3. Everything new durable: one syncfs for each file system.
  for (const std::string& directory : file_systems)
    if (host::Outcome synced = host::sync_file_system(directory); !synced)
      return fail(CommitReport::Status::not_durable, directory, synced.reason());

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
  for (const std::string& x : removals_) add(Step::Kind::remove, x);
  if (host::Outcome written = write_journal(journal, steps); !written)
    return fail(CommitReport::Status::not_durable, journal, written.reason());

  // 5. The changes, in the journal's order; then the journal goes.
  apply_steps(steps, numbering, report);
  for (CommitReport::BackupNotKept& not_kept : report.backups_not_kept)
    for (const Replacement& r : replacements_)
      if (r.target == not_kept.file) not_kept.file = r.name;
  if (host::Outcome removed = remove_journal(journal); !removed)
    report.failures.push_back("Can't remove the journal '" + journal + "'" + because(removed));
  forget_changes();
  return report;
}

RecoveryReport Transaction::recover(const std::string& journal, const std::vector<std::string>& directories,
                                    const MessageNumberRule& numbering) {
  RecoveryReport recovery;
  host::File file;
  std::string text;
  if (file.open_host(journal, host::File::Mode::read) && file.read_all(text)) {
    file.close();
    // A journal without its last line was never finished: the commit had not
    // begun, and its files are only temporary ones.
    std::vector<Step> steps;
    bool whole = false;
    std::vector<std::string> lines = host::split_lines(text);
    if (!lines.empty() && lines.front() == std::string(kJournalHead) + "\n") {
      for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (line == kJournalEnd) {
          whole = i + 1 == lines.size();
          break;
        }
        std::optional<Step> step = parse_journal_line(line);
        if (!step) break;
        steps.push_back(std::move(*step));
      }
    }
    if (whole) {
      CommitReport report;
      apply_steps(steps, numbering, report);
      recovery.finished_commit = true;
      recovery.failures = std::move(report.failures);
      for (const CommitReport::BackupNotKept& not_kept : report.backups_not_kept)
        recovery.failures.push_back("Can't keep the previous version of '" + not_kept.file + "'" + " (" +
                                    not_kept.reason + ")");
    }
    if (host::Outcome removed = remove_journal(journal); !removed)
      recovery.failures.push_back("Can't remove the journal '" + journal + "'" + because(removed));
  }
  std::set<std::string> seen;
  for (const std::string& directory : directories)
    if (seen.insert(directory).second) recovery.temporary_files_removed += remove_leftovers(directory);
  return recovery;
}

std::string temporary_file_name(const std::string& directory, std::string_view name) {
  return temporary_name(directory, name);
}

}  // namespace tagmind

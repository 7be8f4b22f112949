// The host layer: the only place that talks to the C library's file,
// directory, clock and environment services.
//
// Every path the program handles is written the OS/2 way ("C:\Fido\Areas.Bbs"):
// both "\" and "/" separate components, a drive prefix maps through the
// environment variable TAGMIND_DRIVES ("C:/srv/fido;D:/mnt/archive"; a drive
// that is not listed maps to "/"), and every component is looked up in its
// directory without regard to ASCII letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tagmind::host {

// Environment lookup; nullopt when the variable is not set.
std::optional<std::string> get_env(const char* name);

// TAGMIND_DRIVES as the host layer reads it: entries "X:HOSTPATH" separated
// by ";". An entry that is not a letter and a colon followed by the host
// directory maps nothing; empty entries are passed over.
struct DriveEntry {
  char letter = 'C';      // as written
  std::string directory;  // the host directory; empty for the host root
};
struct DriveMapping {
  std::vector<DriveEntry> drives;
  std::vector<std::string> unreadable;  // the entries that map nothing
};
DriveMapping read_drive_mapping();

// Maps a design path to a host path. Existing components are found without
// regard to case (an exact match wins, then the first case variant in byte
// order); components that do not exist are kept as written, except that a
// missing last component of the form "<digits>.msg" (any case) is given in
// lower case, the form tossers on case-sensitive systems look for.
std::string host_path(std::string_view path);

// Local date and time. TAGMIND_CLOCK="YYYY-MM-DD HH:MM:SS" fixes the clock,
// so that tests and demonstrations produce repeatable dates.
struct LocalTime {
  int year = 1990, month = 1, day = 1, weekday = 0;  // month 1..12, weekday 0 = Sunday
  int hour = 0, minute = 0, second = 0, hundredths = 0;
};
LocalTime local_time();

// A clock that only moves forward, in nanoseconds: for measuring durations.
std::int64_t monotonic_ns();

// Seconds since 1970-01-01 00:00:00 UTC. With TAGMIND_CLOCK set, its date
// and time read as UTC, so that a fixed clock gives the same number
// wherever the tests run.
std::int64_t unix_time();

// What became of one file operation: done, or failed with the system's error
// number. A log text that reports the failure ends its file name with the
// system's reason: "'Areas.Bbs' (No space left on device)".
class Outcome {
 public:
  Outcome() = default;  // done
  static Outcome failed(int error);
  bool ok() const { return error_ == 0; }
  explicit operator bool() const { return ok(); }
  int error() const { return error_; }
  // The system's text for the error ("No space left on device"); "" when done.
  std::string reason() const;
  // " (<the system's text>)", as a failure text goes on after its file
  // name; "" when done.
  std::string because() const;
  // The failures that callers tell apart.
  bool name_taken() const;   // something of the target name exists already
  bool missing() const;      // nothing of that name exists
  bool unsupported() const;  // the file system cannot do this operation
  bool is_link() const;      // a symbolic link where none is followed

 private:
  explicit Outcome(int error) : error_(error) {}
  int error_ = 0;
};

// One open file. Text mode writes every "\n" as CR LF (as the original's
// text mode did); reading in text mode is done with read_text_file below.
// Writes are gathered in memory and reach the file in large pieces (at the
// latest on seek, size, sync or close). Every write and the close report
// failure, so callers can tell a full disk from success, and outcome() gives
// the system's reason for the first failure.
class File {
 public:
  enum class Mode {
    read,        // "rb"
    create,      // "wb": create or truncate
    create_new,  // create, failing when the file exists already
    // create_new, readable by the owner alone: the new text of a file that
    // may hold passwords, until the commit gives it the old file's mode
    create_private,
    update,      // "r+b"
    append,      // "ab"
  };
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  bool open(std::string_view path, Mode mode, bool text = false);
  // The same for a host path that host_path has resolved already.
  bool open_host(const std::string& host_path, Mode mode, bool text = false);
  // Opens a file of Tagmind's own state (the run lock, the journal, the MSGID
  // serial and the like) without following a symbolic link, so that whoever
  // may write its directory cannot make a run read or write a file elsewhere:
  // a link there fails, with outcome().is_link(). With lock it is opened for
  // reading and writing and created when missing; else for reading.
  enum class StateAccess { read, lock };
  bool open_state(const std::string& host_path, StateAccess access);
  // Takes an exclusive lock (flock) on the file without waiting; false when
  // another process holds one (or on a failure: see outcome()).
  bool try_lock();
  bool is_open() const { return fd_ >= 0; }
  // Writes all bytes; false on any failure (also remembered for close()).
  bool write(std::string_view bytes);
  // Writes a line that holds no line break, and its line end (CR LF in
  // text mode), as write does.
  bool write_line(std::string_view line);
  // Reads up to size bytes; returns the number read.
  std::size_t read(void* buffer, std::size_t size);
  // Reads from the present position to the end of the file into bytes.
  bool read_all(std::string& bytes);
  bool seek(std::int64_t offset);
  // Size of the file in bytes, -1 if unknown.
  std::int64_t size();
  // Cuts the file to size bytes (or extends it with zero bytes).
  bool truncate(std::int64_t size);
  // Hands what was written so far to the system and makes the file durable
  // (fsync).
  bool sync();
  // Flushes and closes; false when the close or any earlier write failed.
  bool close();
  // Hands what was written so far to the system; false on a failure.
  bool flush();
  // What became of the file's operations: the first failure, if any.
  Outcome outcome() const { return error_ == 0 ? Outcome() : Outcome::failed(error_); }
  // The host path that was opened.
  const std::string& path() const { return host_path_; }

 private:
  // Counts the bytes gathered since start against the disk's room (the
  // fault seam), flushes a full buffer, and tells whether all went well.
  bool written_since(std::size_t start);
  // Remembers the first failure.
  bool fail(int error);

  int fd_ = -1;
  bool text_ = false;
  int error_ = 0;        // errno of the first failure; 0 while none
  std::string pending_;  // written, not yet handed to the system
  std::string host_path_;
};

// What a file is at one moment: enough to tell that it was changed, or
// replaced, since. A file that does not exist has exists false.
struct FileIdentity {
  bool exists = false;
  bool symbolic_link = false;  // looked at without following (Follow::no), the name is a link
  bool directory = false;
  std::uint64_t device = 0, inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0, changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// Whether a and b are one file (two names of it, or one name looked at
// twice): both there, on the same device, with the same inode.
inline bool same_file(const FileIdentity& a, const FileIdentity& b) {
  return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// The identity of the file a design path names now (through symbolic links).
FileIdentity file_identity(std::string_view path);

// Reads a whole file as bytes. nullopt when it cannot be opened or read.
// identity, when given, receives the identity of the file that was read.
// failure, when given, receives the system's reason when it cannot.
std::optional<std::string> read_binary_file(std::string_view path, FileIdentity* identity = nullptr,
                                            Outcome* failure = nullptr);

// The line ends of a text file: CR LF, as every text file Tagmind creates
// has them, or LF alone. A file Tagmind rewrites keeps the ones it had.
enum class LineEnds { crlf, lf };

// Reads a text file: CR LF becomes "\n", a Ctrl-Z (0x1A) ends the text.
// nullopt when the file cannot be opened or read. ends, when given, receives
// the file's line ends: LF when every line ends in a LF alone, else CR LF (a
// file with lines of both kinds, and one without a line end, too).
std::optional<std::string> read_text_file(std::string_view path, FileIdentity* identity = nullptr,
                                          LineEnds* ends = nullptr, Outcome* failure = nullptr);

// How reading a message that another program may still be writing went.
enum class ReadStatus {
  read,           // read whole; no other process had it open for writing
  being_written,  // another process has it open for writing: leave it for later
  cannot_read,    // it cannot be opened or read
};

// Reads a whole file unless another process has it open for writing, as a
// tosser has a message it is still writing. Linux tells this through a read
// lease (F_SETLEASE), which it grants only while no process has the file open
// for writing; a lease can be had on files this process owns (or with
// CAP_LEASE, as root). Where no lease can be had at all, the file is read as
// it is.
ReadStatus read_finished_file(std::string_view path, std::string& bytes, FileIdentity* identity = nullptr,
                              Outcome* failure = nullptr);

// Splits a text into lines; each line keeps its closing "\n" when it had one.
// Lines are whole whatever their length.
std::vector<std::string> split_lines(std::string_view text);

// File system operations on design paths; each returns true on success.
bool remove_file(std::string_view path);
bool rename_file(std::string_view from, std::string_view to);
bool make_directory(std::string_view path);  // false when it exists already
bool file_exists(std::string_view path);     // a regular file
bool is_directory(std::string_view path);
bool exists(std::string_view path);          // anything of that name
bool is_writable_directory(std::string_view path);

// What a run does with a file or a directory.
enum class Access {
  read_file,           // reads the file
  write_file,          // writes the file in place: appends to it, locks it
  write_in_directory,  // creates, replaces and removes files in the directory
};
// Why this process may not use path so, in the system's words (strerror:
// "Permission denied", "Read-only file system", "No such file or
// directory", "Not a directory", "Is a directory"); nullopt when it may.
// Asked with the effective user and groups, which a run has too.
std::optional<std::string> access_problem(std::string_view path, Access access);
// How many names (hard links) the file a design path names has, a symbolic
// link followed; 0 when there is none.
std::uint64_t hard_links(std::string_view path);
// The directory part of a design path: up to its last separator ("" when it
// has none, which names the current directory).
std::string directory_part(std::string_view path);

// --- Operations on host paths (already resolved by host_path): the building
// blocks of the commit. Each reports the system's reason when it fails, and
// each system call it makes is one file operation of the crash seam below.
Outcome unlink_host(const std::string& path);
Outcome rename_host(const std::string& from, const std::string& to);
// Moves from to to unless something of that name exists already (the
// outcome is then name_taken()).
Outcome rename_host_no_replace(const std::string& from, const std::string& to);
// Swaps the files that a and b name, in one step (renameat2 with
// RENAME_EXCHANGE): a then names what b named and the other way round. Where
// the file system cannot, the outcome is unsupported().
Outcome exchange_host(const std::string& a, const std::string& b);
Outcome link_host(const std::string& from, const std::string& to);
Outcome mkdir_host(const std::string& path);  // fails (name_taken) when it exists already
Outcome fsync_host(const std::string& path);  // a file or a directory
// Makes everything written to the file system that holds path durable.
Outcome sync_file_system(const std::string& path);
// Whether a symbolic link is followed to the file it names, or looked at
// itself.
enum class Follow { links, no };
// The identity of what path names now; identity.exists is false (and the
// outcome missing()) when nothing does.
Outcome identify_host(const std::string& path, FileIdentity& identity, Follow follow);
// The names in a directory, "." and ".." left out, read afresh.
Outcome list_directory(const std::string& directory, std::vector<std::string>& names);
// Gives file the permission bits, owner and group of model, as far as this
// process may: only root may give a file away, so the owner stays this
// process's user otherwise (no failure).
Outcome copy_mode_and_owner(const std::string& model, const std::string& file);
// Whether the process with this id has ended (it can no longer be signalled).
bool process_ended(long pid);
// Reads a whole state file, opened as File::open_state does.
Outcome read_state_file(const std::string& host_path, std::string& bytes);
// The file a host path names, with every symbolic link followed; the path
// itself when it does not exist. A file operation, as those above.
std::string resolved_host_path(const std::string& path);
// This process's id.
long process_id();
// A host path made absolute against the current directory.
std::string absolute_host_path(const std::string& path);
// The directory part of a host path ("." for a bare name).
std::string host_directory(const std::string& path);

// The crash seam for the tests that kill a run at each of its file
// operations: with TAGMIND_CRASH_AT=N this process kills itself (SIGKILL, as
// a power cut or kill -9 would end it) at its N-th file operation, before the
// operation, or after it with TAGMIND_CRASH_WHEN=after; with
// TAGMIND_CRASH_SIGNAL=stop it stops there instead (SIGSTOP), until a test
// continues it (SIGCONT). The file operations
// are every system call of a File (open, read, write, seek, size, truncate,
// sync, lock, close) and of the operations on host paths above. Reading
// whole files (read_binary_file and its relatives), the lookups of host_path
// and the directory search change nothing and are not counted. With
// TAGMIND_TRACE=FILE every counted operation is appended to FILE as one line,
// "<number> <kind> <ok or errno> <path>[ <fields>]" (fields as the commit's
// journal writes them, platform/record_fields.h): a run with it counts the
// operations that a test can then kill a run at, and shows what each one did
// (the flags of an open, the offset and bytes of a write, the second path of
// a rename or link).

// Test seams for fault injection, read from the environment on first use:
// when TAGMIND_FAIL_WRITES_AFTER=N is set,
// the File writes of this process fail as on a full disk once N bytes have
// been written: the bytes that still fit reach the file, the write reports
// failure, and so does every later write. With TAGMIND_FAIL_WRITES_TO=TEXT
// as well, only writes to files whose host path contains TEXT (ignoring
// case) count and fail, so that one file can be made to fail (for example
// "areas.bbs" or ".msg"). With TAGMIND_FAIL_OPEN=TEXT, every File::open of
// a host path that contains TEXT (ignoring case) fails, as for a file that
// may not be read (which permissions cannot show when the tests run as root).
// With TAGMIND_FAIL_SYNC=TEXT, the first fsync_host of a host path that ends
// in TEXT (ignoring case) fails with an I/O error, as on a failing disk.
// With TAGMIND_WITHOUT_EXCHANGE set, exchange_host fails as on a file system
// that cannot swap two files. These variables and TAGMIND_CLOCK are read
// once; reread_test_seams reads them again and starts counting anew.
void reread_test_seams();

// A design path as console and log texts show it: a file that exists by the
// name it has on disk (each component spelled as the case-insensitive
// lookup found it; the drive letter and the separators as written), one
// that does not as missing says: in the capitalised form the texts have
// always used (C:\Fido\Areas.Bbs), or, for a file the run creates, as the
// control file writes it.
enum class Missing { capitalised, as_written };
std::string shown_path(std::string_view path, Missing missing = Missing::capitalised);
// The hold at the swap: with TAGMIND_HOLD_AT_SWAP=FILE, the commit stops right
// before it swaps a replaced file into place, says so on standard error
// ("Holding at the swap of '<host path>'") and goes on once FILE exists, so
// that a test can change the file meanwhile, as another program could.
// Nothing without the variable.
void hold_at_swap(const std::string& path);

}  // namespace tagmind::host

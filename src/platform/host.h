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

// One open file. Text mode writes every "\n" as CR LF (as the original's
// text mode did); reading in text mode is done with read_text_file below.
// Writes are gathered in memory and reach the file in large pieces (at the
// latest on seek, size or close). Every write and the close report failure,
// so callers can tell a full disk from success.
class File {
 public:
  enum class Mode {
    read,        // "rb"
    create,      // "wb": create or truncate
    create_new,  // create, failing when the file exists already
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
  bool is_open() const { return fd_ >= 0; }
  // Writes all bytes; false on any failure (also remembered for close()).
  bool write(std::string_view bytes);
  // Reads up to size bytes; returns the number read.
  std::size_t read(void* buffer, std::size_t size);
  bool seek(long offset);
  // Size of the file in bytes, -1 if unknown.
  long size();
  // Flushes and closes; false when the close or any earlier write failed.
  bool close();
  // The host path that was opened.
  const std::string& path() const { return host_path_; }

 private:
  // Hands the gathered bytes to the system; false (and failed_) on an error.
  bool flush();

  int fd_ = -1;
  bool text_ = false;
  bool failed_ = false;
  std::string pending_;  // written, not yet handed to the system
  std::string host_path_;
};

// Reads a whole file as bytes. nullopt when it cannot be opened or read.
std::optional<std::string> read_binary_file(std::string_view path);

// Reads a text file: CR LF becomes "\n", a Ctrl-Z (0x1A) ends the text.
// nullopt when the file cannot be opened or read.
std::optional<std::string> read_text_file(std::string_view path);

// Splits a text into lines; each line keeps its closing "\n" when it had one.
// Lines are whole whatever their length.
std::vector<std::string> split_lines(std::string_view text);

// File system operations on design paths; each returns true on success.
bool remove_file(std::string_view path);
bool rename_file(std::string_view from, std::string_view to);
bool make_directory(std::string_view path);  // false when it exists already
bool file_exists(std::string_view path);     // a regular file
bool is_directory(std::string_view path);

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
// reset_fault_seams reads the variables again and starts counting anew.
void reset_fault_seams();

}  // namespace tagmind::host

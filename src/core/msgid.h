// The serial numbers of the MSGID kludge that every message Tagmind writes
// carries. They never repeat across runs: the last one used is kept in a
// file of Tagmind's own, and a run starts above it, or at the clock's Unix
// time when that is higher (as tossers make their serials), so that a lost
// or restored file cannot bring old serials back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/transaction.h"

namespace tagmind {

class MsgidSerial {
 public:
  // The serial for the next message. The first call of a run reads file, a
  // state file (kMsgidSerialFile: a missing or unreadable file, or a link,
  // counts as none) and gives the higher of
  // the serial kept there plus 1 and unix_time; every later call gives the
  // one before plus 1. Serials wrap at 2^32.
  std::uint32_t take(const std::string& file, std::int64_t unix_time);

  // True once this run has taken a serial: only then is the file written.
  bool taken() const { return last_.has_value(); }

  // Plans into the run's commit the replacement of file by the last serial
  // taken, so that the serials go on record together with the messages that
  // carry them. Nothing when no serial was taken.
  void save(Transaction& transaction, const std::string& file) const;

 private:
  std::optional<std::uint32_t> last_;
};

// The serial kept in the text of a serial file: its first line in decimal
// (ended by LF or CR LF). nullopt for a text that holds no such number.
std::optional<std::uint32_t> read_msgid_serial(std::string_view text);

}  // namespace tagmind

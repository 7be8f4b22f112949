/*
 * Counts message serials in memory, touching the state file only to find the starting point and,
 * through a transaction, to record where the count ended.
 */
#include "core/msgid.h"

#include <string_view>

#include "platform/host.h"

namespace tagmind {

std::optional<std::uint32_t> read_msgid_serial(std::string_view text) {
  std::size_t pos = 0;
  std::uint64_t value = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    value = value * 10 + static_cast<std::uint64_t>(text[pos] - '0');
    // Checked after every digit, so value is at most 4294967295 before the next multiplication and
    // the 64-bit sum cannot overflow however many digits follow.
    if (value > UINT32_MAX) return std::nullopt;
    ++pos;
  }
  if (pos == 0) return std::nullopt;
  if (pos < text.size() && text[pos] == '\r') ++pos;  // the file is written with CR LF
  if (pos < text.size() && text[pos] != '\n') return std::nullopt;
  return static_cast<std::uint32_t>(value);
}

std::uint32_t MsgidSerial::take(const std::string& file, std::int64_t unix_time) {
  if (last_) {
    last_ = static_cast<std::uint32_t>(*last_ + 1u);
    return *last_;
  }
  const auto clock = static_cast<std::uint32_t>(unix_time);
  std::optional<std::uint32_t> kept;
  if (std::string text; host::read_state_file(host::host_path(file), text)) kept = read_msgid_serial(text);
  std::uint32_t first = clock;
  // The sum wraps before it is compared: a kept 4294967295 becomes 0, which is above no clock, so
  // the clock wins.
  if (kept && static_cast<std::uint32_t>(*kept + 1u) > clock) first = static_cast<std::uint32_t>(*kept + 1u);
  last_ = first;
  return first;
}

void MsgidSerial::save(Transaction& transaction, const std::string& file) const {
  if (last_) transaction.replace_state_file(file, std::to_string(*last_) + "\n");
}

}  // namespace tagmind

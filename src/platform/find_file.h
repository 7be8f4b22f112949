// Directory search by DOS wildcard pattern.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tagmind {

// The attribute that every caller passes: ordinary (archive) files only.
inline constexpr int kFindArchive = 0x20;

// One match of a directory search, and the state of the search itself.
// Only one search is active per result record; a new find_first_file on the
// record starts afresh.
struct FindResult {
  std::uint8_t attribute = 0;
  std::uint32_t size = 0;
  std::string name;  // the name within its directory, as stored on disk

  // Search state: the names still to hand out.
  std::vector<std::string> pending;
  std::string directory;  // host path of the searched directory
};

// Starts a search for pattern (a path whose last component may hold the
// wildcards * and ?, compared without regard to case). True, with result
// holding it, when a regular file was found; false when there is none (also
// for a directory that does not exist). Matches are handed out in
// order of their leading decimal number, then by name, so that message
// files come in number order.
bool find_first_file(std::string_view pattern, int attributes, FindResult& result);

// Hands out the next match: true when there was one, false at the end.
bool find_next_file(FindResult& result);

// DOS wildcard match of a name against a pattern, ignoring ASCII case.
bool wildcard_match(std::string_view pattern, std::string_view name);

}  // namespace tagmind

/*
 * Lists a directory once and hands out the regular files that match a wildcard. find_first_file
 * fills pending with the sorted matching names, and find_next_file goes on taking from its end.
 * The search lives in the caller's FindResult, so no directory stays open between calls.
 */
#include "platform/find_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// 0 for a name without leading digits, so such names come first. Numbers above the cap count as
// equal and are ordered by name.
unsigned long leading_number(const std::string& name) {
  unsigned long n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') break;
    n = std::min(n * 10 + static_cast<unsigned long>(c - '0'), 1000000000UL);
  }
  return n;
}

bool take_next(FindResult& result) {
  while (!result.pending.empty()) {
    std::string name = std::move(result.pending.back());
    result.pending.pop_back();
    struct stat st;
    std::string full = result.directory + name;
    // Checked only when the name is handed out: one removed since the listing, or a directory, is
    // passed over.
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    result.attribute = 0x20;
    result.size = static_cast<std::uint32_t>(st.st_size);
    result.name = std::move(name);
    return true;
  }
  return false;
}

}  // namespace

bool wildcard_match(std::string_view pattern, std::string_view name) {
  // Iterative matcher with one backtrack point for the last '*'.
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || to_lower_ascii(pattern[p]) == to_lower_ascii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      // The last star takes one more character and matching resumes behind it. With *ab against
      // aab, b fails on the second a, mark becomes 1, and ab then matches from there.
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool find_first_file(std::string_view pattern, int /*attributes*/, FindResult& result) {
  // Cleared first, so that find_next_file answers false after a directory that cannot be opened.
  result.pending.clear();
  std::size_t cut = pattern.find_last_of("\\/:");
  std::string_view dir = cut == std::string_view::npos ? std::string_view() : pattern.substr(0, cut + 1);
  std::string_view mask = cut == std::string_view::npos ? pattern : pattern.substr(cut + 1);
  std::string host_dir = dir.empty() ? std::string(".") : host::host_path(dir);
  DIR* d = ::opendir(host_dir.c_str());
  if (!d) return false;
  result.directory = host_dir == "/" ? host_dir : host_dir + "/";
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d)) {
    std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (wildcard_match(mask, entry)) names.emplace_back(entry);
  }
  ::closedir(d);
  // Sorted backwards, so that pending.back() is the next one to hand out.
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    unsigned long na = leading_number(a), nb = leading_number(b);
    // 1.msg, 2.msg and 10.msg are stored as 10, 2, 1 and so come off the back as 1, 2, 10.
    if (na != nb) return na > nb;
    return a > b;
  });
  result.pending = std::move(names);
  return take_next(result);
}

bool find_next_file(FindResult& result) { return take_next(result); }

}  // namespace tagmind

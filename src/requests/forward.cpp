#include "requests/forward.h"

#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "areas/area_table.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

// Steps over the word that begins at pos and the white space after it.
std::size_t skip_word(std::string_view line, std::size_t pos) {
  while (pos < line.size() && !is_space(line[pos])) ++pos;
  while (pos < line.size() && is_space(line[pos])) ++pos;
  return pos;
}

// The tag that one list line offers; nullopt when the line is ignored.
// The tag starts at its word and runs to the first space or the end of
// the line: a tab does not end it.
std::optional<std::string> offered_tag(std::string_view line, SystemType type) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  std::size_t pos = 0;
  while (pos < line.size() && is_blank(line[pos])) ++pos;
  if (pos >= line.size()) return std::nullopt;
  char first = line[pos];
  if (first == ';' || first == '%' || first == '-' || first == '\r' || first == '\n') return std::nullopt;
  int words_before_tag = 0;
  switch (type) {
    case SystemType::C:
    case SystemType::QM:
      // [#]path tag: a "#" in front of the path may be followed by blanks.
      if (line[pos] == '#') {
        ++pos;
        while (pos < line.size() && is_space(line[pos])) ++pos;
      }
      words_before_tag = 1;
      break;
    case SystemType::Q:
      words_before_tag = 1;
      break;
    case SystemType::O:
      words_before_tag = 2;
      break;
    case SystemType::Text:
      words_before_tag = 0;
      break;
  }
  for (int i = 0; i < words_before_tag; ++i) pos = skip_word(line, pos);
  std::size_t end = line.find(' ', pos);
  if (end == std::string_view::npos) end = line.size();
  return std::string(line.substr(pos, end - pos));
}

}  // namespace

std::vector<OfferedTag> load_forward_list(Run& run, const ForwardList& list) {
  std::vector<OfferedTag> offered;
  host::Outcome failure;
  std::optional<std::string> text = host::read_text_file(list.file_name, nullptr, nullptr, &failure);
  if (!text) {
    write_log(run, format("!Warning: Can't find the list file '%s'%s", list.file_name.c_str(),
                          failure.because().c_str()));
    return offered;
  }
  std::vector<std::string> lines = host::split_lines(*text);
  std::size_t first = 0;
  // The first line of these lists is their header, whatever it holds.
  if (list.type == SystemType::C || list.type == SystemType::QM) first = 1;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::optional<std::string> tag = offered_tag(lines[i], list.type);
    // A line without its tag word offers nothing that a request could match.
    if (!tag || tag->empty()) continue;
    std::uint16_t checksum = tag_checksum(*tag);
    offered.push_back(OfferedTag{std::move(*tag), checksum});
  }
  return offered;
}

namespace {

// The first forward list that offers the tag, checksum first.
const ForwardList* find_uplink(const Settings& settings, const ForwardOffers& offers, std::string_view tag) {
  std::uint16_t checksum = tag_checksum(tag);
  const std::vector<ForwardList>& lists = settings.forward_lists;
  for (std::size_t k = 0; k < lists.size() && k < offers.offered.size(); ++k)
    for (const OfferedTag& offered : offers.offered[k])
      if (offered.checksum == checksum && tags_equal(offered.tag, tag)) return &lists[k];
  return nullptr;
}

}  // namespace

void read_forward_lists(Run& run) {
  run.forward.read = true;
  run.forward.offered.clear();
  if (run.settings.forward_lists.empty()) return;
  run.out() << "Reading forward list file(s)...\n";
  try {
    for (const ForwardList& list : run.settings.forward_lists)
      run.forward.offered.push_back(load_forward_list(run, list));
  } catch (const std::bad_alloc&) {
    fatal_stop(run, "!Error: Can't allocate fwdlist memory");
  }
  run.out() << "Finishing Tagmind message processing...\n";
}

ForwardResult request_from_uplink(Run& run, std::string_view tag, const NodeAddress& requester) {
  read_clock(run);
  const DateRecord today = run.date;
  for (const QueEntry& entry : run.que) {
    if (entry.tag && tags_equal(*entry.tag, tag) && entry.requester == requester && entry.day == today.day &&
        entry.month == today.month && entry.year == today.year)
      return ForwardResult::already_today;
  }

  const ForwardList* list = find_uplink(run.settings, run.forward, tag);
  if (list == nullptr) return ForwardResult::not_forwarded;
  const NodeAddress uplink = list->uplink;

  // The uplink knows this system under its address in the uplink's network.
  const MessageRoute route = route_to(run.settings, uplink);
  // The name is shortened before the address, never inside it.
  std::string from_name = "(Auto request) " + tagmind_from_name(route.origin);
  if (from_name.size() > kNameField - 1) from_name = tagmind_from_name(route.origin);
  std::string subject = list->password.substr(0, kSubjectField - 1);
  std::string line;
  if (list->plus) line += '+';
  line.append(tag);
  line += "\r\n";
  std::string path;
  host::Outcome failure;
  switch (write_netmail(run, write_message_header(run, from_name, list->robot, subject, route), route, line,
                        OnWriteFailure::warn, &path, &failure)) {
    case NetmailResult::written:
      break;
    case NetmailResult::not_created:
      write_log(run, format("!Open failed for '%s'%s", path.c_str(), failure.because().c_str()));
      return ForwardResult::not_forwarded;
    case NetmailResult::not_written:
      // A request that did not reach the disk counts as not forwarded.
      return ForwardResult::not_forwarded;
  }

  std::string tag_text(tag);
  write_log(run, format(":Area %s requested from %s (as per %s)", tag_text.c_str(), address_text(uplink).c_str(),
                        address_text(requester).c_str()));
  QueEntry entry;
  entry.requester = requester;
  entry.uplink = uplink;
  entry.month = today.month;
  entry.day = today.day;
  entry.year = today.year;
  entry.checksum = tag_checksum(tag);
  entry.tag = std::move(tag_text);
  run.que.push_back(std::move(entry));
  run.marks.que_changed = true;
  return ForwardResult::forwarded;
}

std::vector<std::string> tags_offered_by_uplinks(Run& run, std::int16_t access_level) {
  if (!run.forward.read) read_forward_lists(run);
  std::vector<std::string> tags;
  std::unordered_set<std::string> seen;  // upper case: tags are compared without case
  for (const std::vector<OfferedTag>& list : run.forward.offered) {
    for (const OfferedTag& offered : list) {
      if (run.areas->find_area(offered.tag)) continue;
      if (is_protected_above(run.settings, offered.tag, offered.checksum, access_level)) continue;
      if (seen.insert(upper_cased(offered.tag)).second) tags.push_back(offered.tag);
    }
  }
  return tags;
}

}  // namespace tagmind

#include "requests/que_file.h"

#include <cctype>
#include <optional>
#include <string>
#include <string_view>

#include "areas/area_table.h"
#include "areas/crashmail_areas.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/host.h"
#include "reports/result_line.h"
#include "requests/subscribe.h"

namespace tagmind {
namespace {

constexpr std::string_view kQueFileHead =
    ";\n"
    ";  Format:  <requesting node> <requested from node> <areaname> <date>\n"
    ";\n";

constexpr std::string_view kNoPasswordText =
    "One or more of the areas you previously requested are in.  However, \r\n"
    "you no longer have an active password on this system!  You'd better\r\n"
    "send a message to the SysOp.\r\n";

// Reads a que line against one of its two forms, strictly: the fields are
// separated by white space (a blank of the pattern stands for one or more
// white-space characters), the numbers of an address or a date are joined by exactly
// their ":" and "/" with nothing between, %d takes a decimal number (an
// optional sign, then digits) and %s a word. Leading white space is skipped;
// whatever follows the last field is not looked at. Returns the number of
// fields taken before the first mismatch.
class PatternReader {
 public:
  explicit PatternReader(std::string_view text) : text_(text) { skip_space(); }

  int read(std::string_view pattern, long* numbers, std::string* word) {
    int fields = 0;
    std::size_t next_number = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
      char c = pattern[p];
      if (c == ' ') {
        if (pos_ >= text_.size() || !is_space(text_[pos_])) return fields;
        skip_space();
      } else if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 'd') {
        ++p;
        if (!read_number(numbers[next_number++])) return fields;
        ++fields;
      } else if (c == '%' && p + 1 < pattern.size() && pattern[p + 1] == 's') {
        ++p;
        std::size_t start = pos_;
        while (pos_ < text_.size() && !is_space(text_[pos_])) ++pos_;
        if (pos_ == start) return fields;
        *word = std::string(text_.substr(start, pos_ - start));
        ++fields;
      } else {
        if (pos_ >= text_.size() || text_[pos_] != c) return fields;
        ++pos_;
      }
    }
    return fields;
  }

 private:
  void skip_space() { pos_ = skip_space_from(text_, pos_); }
  bool read_number(long& value) {
    std::size_t p = pos_;
    bool negative = false;
    if (p < text_.size() && (text_[p] == '+' || text_[p] == '-')) negative = text_[p++] == '-';
    std::size_t digits = p;
    long v = 0;
    while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9') {
      if (v > 100000000L) return false;
      v = v * 10 + (text_[p++] - '0');
    }
    if (p == digits) return false;
    value = negative ? -v : v;
    pos_ = p;
    return true;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

bool fits(long value, long low, long high) { return value >= low && value <= high; }

}  // namespace

bool is_que_comment(std::string_view line) {
  line = line.substr(0, line.find('\0'));  // the text of a line ends at a NUL byte, as in any text file
  std::size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return true;
  char first = line[start];
  return first == ';' || first == '%' || first == '\r' || first == '\n';
}

std::optional<QueEntry> parse_que_line(std::string_view line, std::int16_t main_zone, ListPoints points) {
  if (is_que_comment(line)) return std::nullopt;
  line = line.substr(0, line.find('\0'));
  std::string upper = upper_cased(line);

  // requester zone, net, node, uplink zone, net, node, month, day, year
  long n[9] = {main_zone, 0, 0, main_zone, 0, 0, 0, 0, 0};
  long point = 0;  // the requester's
  std::string tag;
  long short_form[7] = {};
  if (PatternReader(upper).read("%d/%d %d/%d %s %d/%d/%d", short_form, &tag) == 8) {
    n[1] = short_form[0];
    n[2] = short_form[1];
    n[4] = short_form[2];
    n[5] = short_form[3];
    n[6] = short_form[4];
    n[7] = short_form[5];
    n[8] = short_form[6];
  } else {
    long full_form[9] = {};
    if (PatternReader(upper).read("%d:%d/%d %d:%d/%d %s %d/%d/%d", full_form, &tag) == 10) {
      for (int i = 0; i < 9; ++i) n[i] = full_form[i];
    } else {
      // A point's entry: its point after the requester's node.
      long point_form[10] = {};
      if (points != ListPoints::read ||
          PatternReader(upper).read("%d:%d/%d.%d %d:%d/%d %s %d/%d/%d", point_form, &tag) != 11 ||
          !fits(point_form[3], 0, 32767))
        return std::nullopt;
      for (int i = 0, j = 0; i < 10; ++i) {
        if (i == 3) {
          point = point_form[i];
        } else {
          n[j++] = point_form[i];
        }
      }
    }
  }
  for (int i = 0; i < 6; ++i)
    if (!fits(n[i], -32768, 32767)) return std::nullopt;
  if (!fits(n[6], 0, 255) || !fits(n[7], 0, 255) || !fits(n[8], 0, 65535)) return std::nullopt;

  auto s16 = [](long v) { return static_cast<std::int16_t>(v); };
  QueEntry entry;
  entry.requester = NodeAddress{s16(n[0]), s16(n[1]), s16(n[2]), s16(point)};
  entry.uplink = NodeAddress{s16(n[3]), s16(n[4]), s16(n[5])};
  entry.month = static_cast<std::uint8_t>(n[6]);
  entry.day = static_cast<std::uint8_t>(n[7]);
  entry.year = static_cast<std::uint16_t>(n[8]);
  entry.checksum = tag_checksum(tag);
  entry.tag = std::move(tag);
  return entry;
}

namespace {

std::string format_que_line(const QueEntry& e) {
  return format("%s %s %s %d/%d/%d\n", address_text(e.requester).c_str(), address_text(e.uplink).c_str(),
                e.tag->c_str(), e.month, e.day, e.year);
}

// The notice to the requester of an entry whose area has arrived. False
// when the message file could not be created or written; the entry then
// stays for the next run.
bool send_arrival_notice(Run& run, QueEntry& entry) {
  const std::string& tag = *entry.tag;
  const NodeAddress& requester = entry.requester;
  const MessageRoute route = route_to(run.settings, requester);
  OutgoingMessage message;
  if (!message.create_netmail(
          run, write_message_header(run, tagmind_from_name(route.origin), "SysOp", "Previously requested areas", route),
          route)) {
    write_log(run, format("!Open failed for '%s'%s", message.path().c_str(), message.failure().because().c_str()));
    return false;
  }

  std::string bytes;
  const PasswordEntry* password = request_password(run, requester);
  if (password == nullptr) {
    bytes += kNoPasswordText;
    write_log(run,
              format("*Area %s is in for %s, user has no password!", tag.c_str(), address_text(requester).c_str()));
  } else {
    AreaCommand command;
    command.tag = tag;
    const CommandOutcome outcome =
        apply_area_command(run, command, ActingNode{requester, Asker::node, password->access_level}, 0);
    bytes += "The following previously requested area is now available.\r\n\r\n";
    bytes += kTableHeading;
    bytes += result_line(tag, result_text(outcome));
  }
  message.write(bytes);
  // A notice that did not reach the disk keeps its entry, so that the next
  // run tells the node again.
  return message.finish(run, OnWriteFailure::warn);
}

}  // namespace

void read_que_file(Run& run) {
  run.que.clear();
  const std::string& name = run.settings.forward_que;
  if (name.empty()) return;
  host::FileIdentity identity;
  host::Outcome failure;
  std::optional<std::string> text = host::read_text_file(name, &identity, &run.que_line_ends, &failure);
  if (!text && host::exists(name)) {
    // A que that is there but cannot be read would be written back without
    // the entries nodes are waiting for: the run stops before it changes
    // anything.
    fatal_stop(run, format("!Can't read quefile '%s'%s, exiting.", host::shown_path(name).c_str(),
                           failure.because().c_str()));
  }
  // The commit replaces the que only while it is still what was read here
  // (or still missing).
  run.transaction.expect_unchanged(name, text ? identity : host::file_identity(name));
  if (!text) return;
  // Every entry of the file is kept, also beyond the table's 255: they are
  // requests that nodes are still waiting for, and dropping them would lose
  // them for good when the file is written back. The limit governs only the
  // entries that a run adds (request_from_uplink).
  for (const std::string& line : host::split_lines(*text)) {
    if (std::optional<QueEntry> entry = parse_que_line(line, run.main_address().zone, link_points(run.settings)))
      run.que.push_back(std::move(*entry));
  }
}

void write_que_file(Run& run) {
  const std::string& name = run.settings.forward_que;
  if (name.empty()) return;
  std::string text(kQueFileHead);
  for (const QueEntry& entry : run.que)
    if (entry.tag) text += format_que_line(entry);
  // The file keeps the line ends it had (a new one gets CR LF).
  run.transaction.replace_file(name, std::move(text), run.que_line_ends == host::LineEnds::crlf,
                               Transaction::Backup::old);
}

void check_que_arrivals(Run& run) {
  if (run.settings.forward_que.empty()) return;
  run.out() << "Looking for areas in que file '"
            << host::shown_path(run.settings.forward_que, host::Missing::as_written) << "'...\n";
  // By index: the table may grow while the commands run.
  for (std::size_t i = 0; i < run.que.size(); ++i) {
    if (!run.que[i].tag) continue;
    if (!run.areas->find_area(*run.que[i].tag)) continue;
    stop_if_signalled(run);
    QueEntry entry = run.que[i];
    if (!send_arrival_notice(run, entry)) return;
    run.que[i].tag.reset();
    run.marks.que_changed = true;
  }
}

}  // namespace tagmind

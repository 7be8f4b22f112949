// tagmind-msg: shows and writes FTS-0001 stored netmail messages (*.msg), a
// companion of tagmind for SysOps and for tests and demonstrations.
//
//   tagmind-msg show FILE...          header, addresses, attributes, text
//   tagmind-msg list DIR              one line per message of a directory
//   tagmind-msg new --from ... --to ...  a new netmail message in a directory
//
// Exit codes: 0 done, 1 a file could not be read or written, 2 usage error.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "core/run.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/find_file.h"
#include "platform/host.h"

namespace {

using tagmind::equal_ignoring_case;
using tagmind::MessageHeader;
using tagmind::to_lower_ascii;

constexpr int kExitOk = 0;
constexpr int kExitIo = 1;
constexpr int kExitUsage = 2;

// The length limits and attribute names are written out by hand here, so a change to kNameField,
// kSubjectField or kAttributeNames has to be carried over to this text.
constexpr const char* kUsage =
    "Usage: tagmind-msg show FILE...\n"
    "       tagmind-msg list DIR\n"
    "       tagmind-msg new --from ADDR --to ADDR [options]\n"
    "       tagmind-msg --version\n"
    "\n"
    "show  prints each message file's header fields, the sender and addressee as\n"
    "      the header and the INTL, MSGID, FMPT and TOPT kludges give them, the\n"
    "      attribute bits by name, and the text with kludge lines made visible:\n"
    "      0x01 as ^A, other control bytes as ^X, one output line per CR, LF or\n"
    "      CR LF, a soft carriage return (0x8D) as <8D> ending its line, and other\n"
    "      bytes above 127 as <XX>.\n"
    "\n"
    "list  prints one line per message file (<number>.msg) of a directory, sorted\n"
    "      by number: number, sender and addressee (name and address), subject,\n"
    "      date and the attribute bits by name. A file too short to be a message\n"
    "      is listed as such.\n"
    "\n"
    "new   writes a netmail message into a directory under the next free message\n"
    "      number (never 1) and prints the path of the new file. Options:\n"
    "  --from ADDR          sender, zone:net/node[.point]        (required)\n"
    "  --to ADDR            addressee, zone:net/node[.point]     (required)\n"
    "  --from-name NAME     sender's name, at most 35 characters (default SysOp)\n"
    "  --to-name NAME       addressee's name, at most 35 characters (default Tagmind)\n"
    "  --subject TEXT       subject, at most 71 characters (default empty)\n"
    "  --text FILE          message text from a file\n"
    "  --text-string TEXT   message text given on the command line\n"
    "  --dir DIR            netmail directory (default: the current directory)\n"
    "  --attr LIST          attribute bits: names or numbers (0x... or decimal)\n"
    "                       joined by ',' or '+' (default Private). Names:\n"
    "                       Private Crash Received Sent FileAttached InTransit\n"
    "                       Orphan KillSent Local HoldForPickup FileRequest\n"
    "                       ReturnReceiptRequest IsReturnReceipt AuditRequest\n"
    "                       FileUpdateRequest\n"
    "      The text's line ends (LF or CR LF) become CR and the text ends with a\n"
    "      NUL byte. The message always carries an INTL and a MSGID kludge, FMPT\n"
    "      when the sender is a point and TOPT when the addressee is one. The\n"
    "      header's zone and point words (offset 176) are filled as well.\n"
    "\n"
    "Exit codes: 0 done, 1 a file could not be read or written, 2 usage error.\n";

// The attribute bits of FTS-0001 by name; 0x0400 is unused.
struct AttributeName {
  // One bit per entry: attribute_names tests it with & and parse_attributes sets it with |.
  std::uint16_t bit;
  const char* name;
};
// Serves both directions, printing in attribute_names and reading in parse_attributes. The order
// here is the order of printing. A name must hold no blank, ',' or '+', since blanks separate
// printed names and the other two split a typed list.
constexpr AttributeName kAttributeNames[] = {
    {0x0001, "Private"},
    {0x0002, "Crash"},
    {0x0004, "Received"},
    {0x0008, "Sent"},
    {0x0010, "FileAttached"},
    {0x0020, "InTransit"},
    {0x0040, "Orphan"},
    {0x0080, "KillSent"},
    {0x0100, "Local"},
    {0x0200, "HoldForPickup"},
    {0x0800, "FileRequest"},
    {0x1000, "ReturnReceiptRequest"},
    {0x2000, "IsReturnReceipt"},
    {0x4000, "AuditRequest"},
    {0x8000, "FileUpdateRequest"},
};

// The value 0x0101 gives "Private Local", and 0 gives an empty string.
std::string attribute_names(std::uint16_t attribute) {
  std::string names;
  for (const AttributeName& a : kAttributeNames) {
    if (attribute & a.bit) {
      if (!names.empty()) names += ' ';
      names += a.name;
    }
  }
  // This bit has no name, so it is printed as a number rather than dropped; parse_attributes takes
  // it back in that form.
  if (attribute & 0x0400) names += names.empty() ? "0x0400" : " 0x0400";
  return names;
}

// ---------------------------------------------------------------------------
// Reading numbers the way tagmind's kludge reader does: like sscanf's %d,
// white space skipped, an optional sign, then digits.

struct Scanner {
  // A view only: the scanned message must outlive the scanner.
  std::string_view text;
  // Moves on only when a read succeeds, so after a failed read the next one starts at the same
  // place.
  std::size_t pos = 0;

  // Works on a copy of pos and stores it back at the end. White space or a sign without digits
  // after it gives nullopt and consumes nothing.
  std::optional<long> number() {
    std::size_t p = pos;
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t' || text[p] == '\n' || text[p] == '\r' ||
                               text[p] == '\v' || text[p] == '\f'))
      ++p;
    bool negative = false;
    if (p < text.size() && (text[p] == '-' || text[p] == '+')) negative = text[p++] == '-';
    std::size_t start = p;
    long value = 0;
    while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
      // Once the value has reached 1000000, further digits are passed over without being added, so
      // a long run of them cannot overflow. "12345678" is consumed whole and gives 1234567.
      if (value < 1000000) value = value * 10 + (text[p] - '0');
      ++p;
    }
    if (p == start) return std::nullopt;
    pos = p;
    return negative ? -value : value;
  }
  // Unlike number(), this skips no white space: in "1 :2" the colon after the blank is not
  // matched.
  bool literal(char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
};

// An address as far as it is known; the zone of a plain header is unknown.
struct ShownAddress {
  // Empty means unknown, which is not the same as a zone of 0; format_shown then leaves out the
  // zone and its colon.
  std::optional<long> zone;
  // A point of 0 stands for no point and is not printed.
  long net = 0, node = 0, point = 0;
};

// Zone 1, net 100, node 3 and point 5 give "1:100/3.5"; without zone and point the result is
// "100/3".
std::string format_shown(const ShownAddress& a) {
  std::string s;
  if (a.zone) s = std::to_string(*a.zone) + ":";
  s += std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

// The rest of the kludge line that starts at pos (up to CR, LF, 0x8D or NUL).
std::string_view kludge_rest(std::string_view text, std::size_t pos) {
  while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
  // pos is already past the leading blanks, so a value of blanks alone ends up empty. The trimming
  // below stops at pos and cannot run back into the kludge's name.
  std::size_t end = pos;
  while (end < text.size() && text[end] != '\r' && text[end] != '\n' && text[end] != '\x8d' && text[end] != '\0') ++end;
  while (end > pos && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  // The result points into text and is valid only as long as that is; the callers turn it into a
  // string of their own through visible().
  return text.substr(pos, end - pos);
}

// Visible form of a kludge value for the summary lines.
std::string visible(std::string_view bytes);

// The addresses are the outcome after the sources have been applied. The source lists keep what
// was consulted, in that order, for show_file to print.
struct Identification {
  ShownAddress from, to;
  std::vector<std::string> from_sources, to_sources;
};

// Sender and addressee as tagmind identifies them: header net/node (and the
// zone and point words when they are set), then INTL, MSGID (sender) and
// FMPT / TOPT; the first occurrence of each kludge counts.
Identification identify(const MessageHeader& h, std::string_view text) {
  // Later sources overwrite the fields they supply and leave the others. A header with 100/3, an
  // INTL whose second address is 1:100/3 and an FMPT of 5 together give the sender 1:100/3.5.
  Identification id;
  id.from.net = h.orig_net;
  id.from.node = h.orig_node;
  id.to.net = h.dest_net;
  id.to.node = h.dest_node;
  id.from_sources.push_back("header " + std::to_string(h.orig_net) + "/" + std::to_string(h.orig_node));
  id.to_sources.push_back("header " + std::to_string(h.dest_net) + "/" + std::to_string(h.dest_node));
  // Both words at 0 count as not set. A point without a zone is still taken, but the zone then
  // stays unknown instead of becoming 0.
  if (h.orig_zone != 0 || h.orig_point != 0) {
    if (h.orig_zone != 0) id.from.zone = h.orig_zone;
    id.from.point = h.orig_point;
    id.from_sources.push_back("zone/point words " + std::to_string(h.orig_zone) + "." + std::to_string(h.orig_point));
  }
  if (h.dest_zone != 0 || h.dest_point != 0) {
    if (h.dest_zone != 0) id.to.zone = h.dest_zone;
    id.to.point = h.dest_point;
    id.to_sources.push_back("zone/point words " + std::to_string(h.dest_zone) + "." + std::to_string(h.dest_point));
  }
  // The text as tagmind sees it ends at the first NUL.
  text = text.substr(0, text.find('\0'));

  // The name is searched for anywhere in the text, not just at the start of a line. It is five
  // characters with the 0x01 byte, hence at + 5.
  if (std::size_t at = text.find("\x01INTL"); at != std::string_view::npos) {
    Scanner s{text, at + 5};
    std::optional<long> v[6];
    // Counts the numbers read before the first mismatch. Three are enough for the addressee, which
    // INTL puts first, but the sender needs all six: "2:200/1 1:100" stops at five and sets the
    // addressee alone.
    int got = 0;
    for (int k = 0; k < 6; ++k) {
      v[k] = s.number();
      if (!v[k]) break;
      ++got;
      if (k == 5) break;
      // The six numbers are two groups of zone:net/node, so the separator follows from k modulo 3:
      // ':' after numbers 0 and 3, '/' after 1 and 4, and a blank after 2.
      char sep = (k % 3 == 0) ? ':' : (k % 3 == 1) ? '/' : ' ';
      if (sep == ' ') continue;  // %d skips the blank itself
      if (!s.literal(sep)) break;
    }
    std::string source = "INTL " + visible(kludge_rest(text, at + 5));
    if (got >= 3) {
      id.to.zone = *v[0];
      id.to.net = *v[1];
      id.to.node = *v[2];
      id.to_sources.push_back(source);
    }
    if (got == 6) {
      id.from.zone = *v[3];
      id.from.net = *v[4];
      id.from.node = *v[5];
      id.from_sources.push_back(source);
    }
  }
  // Read after INTL, so where both give a sender the MSGID decides.
  if (std::size_t at = text.find("\x01MSGID:"); at != std::string_view::npos) {
    std::size_t start = at + 7;
    Scanner s{text, start};
    std::optional<long> a = s.number();
    std::optional<long> b, c, d;
    if (a && s.literal(':')) {
      // The steps are nested so that parsing stops at the first part that does not fit. What was
      // not reached stays empty.
      b = s.number();
      if (b && s.literal('/')) {
        c = s.number();
        if (c && s.literal('.')) d = s.number();
      }
    }
    // The three parts are taken together or not at all. A missing point leaves the one from the
    // header words in place.
    if (a && b && c) {
      id.from.zone = *a;
      id.from.net = *b;
      id.from.node = *c;
      if (d) id.from.point = *d;
    } else {
      // Without a full zone:net/node the value is read again from its start as net/node.point, and
      // the parts found are used. "100/3" fails the first reading at the missing colon and here
      // sets net 100 and node 3, leaving the zone alone.
      Scanner t{text, start};
      std::optional<long> n = t.number();
      std::optional<long> f, p;
      if (n && t.literal('/')) {
        f = t.number();
        if (f && t.literal('.')) p = t.number();
      }
      if (n) id.from.net = *n;
      if (f) id.from.node = *f;
      if (p) id.from.point = *p;
    }
    // The kludge is listed as a source even when no number could be read from it, so the output
    // still shows its value.
    id.from_sources.push_back("MSGID " + visible(kludge_rest(text, start)));
  }
  if (std::size_t at = text.find("\x01"
                                 "FMPT");
      at != std::string_view::npos) {
    Scanner s{text, at + 5};
    // INTL carries no point, so this supplies it. It also replaces a point taken from the MSGID.
    if (std::optional<long> p = s.number()) id.from.point = *p;
    id.from_sources.push_back("FMPT " + visible(kludge_rest(text, at + 5)));
  }
  if (std::size_t at = text.find("\x01TOPT"); at != std::string_view::npos) {
    Scanner s{text, at + 5};
    if (std::optional<long> p = s.number()) id.to.point = *p;
    id.to_sources.push_back("TOPT " + visible(kludge_rest(text, at + 5)));
  }
  return id;
}

// ---------------------------------------------------------------------------
// show

void append_visible(std::string& out, unsigned char c) {
  static const char hex[] = "0123456789ABCDEF";
  // The byte comes in as unsigned char, so values above 127 are not negative and fall through to
  // the last branch, where they index the digit table. Tab is let through as it is.
  if (c == '\t' || (c >= 0x20 && c < 0x7f)) {
    out += static_cast<char>(c);
  } else if (c < 0x20) {
    out += '^';
    // Adding 0x40 turns a control byte into its letter: 0x01 becomes 'A' and is shown as ^A. 0x7F
    // lies outside that range and has its own branch.
    out += static_cast<char>(c + 0x40);
  } else if (c == 0x7f) {
    out += "^?";
  } else {
    out += '<';
    // The high four bits come first: 0x8D gives 8 and 13, shown as <8D>.
    out += hex[c >> 4];
    out += hex[c & 15];
    out += '>';
  }
}

// CR and LF come out as ^M and ^J, so a value with line ends in it still fits on one output line.
std::string visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) append_visible(out, static_cast<unsigned char>(c));
  return out;
}

// The text, one output line per line of the message.
std::string visible_text(std::string_view text) {
  std::string out;
  // True while the current output line has no line end yet; it decides whether one is added after
  // the loop.
  bool line_open = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c == '\r') {
      // Steps over the LF of a CR LF pair, which would otherwise give a second, empty line.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += '\n';
      line_open = false;
    } else if (c == '\n') {
      out += '\n';
      line_open = false;
    } else if (c == 0x8d) {
      out += "<8D>\n";
      line_open = false;
    } else {
      append_visible(out, c);
      line_open = true;
    }
  }
  // Text that stops in mid-line is closed, so that whatever is printed next starts on a new line.
  // "ab" and "ab" with a CR both give one line, and empty text gives none.
  if (line_open) out += '\n';
  return out;
}

// The quotes make blanks at either end of a field visible. A quote inside the field is printed
// unchanged.
std::string field_text(std::string_view text) { return "\"" + visible(text) + "\""; }

std::string join(const std::vector<std::string>& parts) {
  std::string s;
  for (const std::string& p : parts) {
    if (!s.empty()) s += ", ";
    s += p;
  }
  return s;
}

// Shows one file; false when it cannot be read or is no message.
bool show_file(const std::string& path, std::ostream& out, std::ostream& err) {
  std::optional<std::string> bytes = tagmind::host::read_binary_file(path);
  if (!bytes) {
    err << "tagmind-msg: " << path << ": cannot be read\n";
    return false;
  }
  // This test has to come before decode_header, which is given a bare pointer and cannot see how
  // many bytes lie behind it.
  if (bytes->size() < tagmind::kHeaderSize) {
    err << "tagmind-msg: " << path << ": " << bytes->size() << " bytes, shorter than a message header ("
        << tagmind::kHeaderSize << " bytes)\n";
    return false;
  }
  MessageHeader h = tagmind::decode_header(reinterpret_cast<const std::uint8_t*>(bytes->data()));
  // A view into bytes, as is text below, so bytes has to stay alive and unchanged until the output
  // is done.
  std::string_view all = std::string_view(*bytes).substr(tagmind::kHeaderSize);
  std::size_t nul = all.find('\0');
  // Without a NUL, nul is npos and the whole rest is the text.
  std::string_view text = all.substr(0, nul);
  Identification id = identify(h, all);

  out << "== " << path << "\n";
  out << "From:      " << field_text(h.from_name) << " at " << format_shown(id.from) << " (" << join(id.from_sources)
      << ")\n";
  out << "To:        " << field_text(h.to_name) << " at " << format_shown(id.to) << " (" << join(id.to_sources)
      << ")\n";
  out << "Subject:   " << field_text(h.subject) << "\n";
  out << "Date:      " << field_text(h.date) << "\n";
  char attr[16];
  std::snprintf(attr, sizeof attr, "0x%04X", static_cast<unsigned>(h.attribute));
  out << "Attribute: " << attr;
  if (h.attribute != 0) out << " " << attribute_names(h.attribute);
  out << "\n";
  out << "Other:     times read " << h.times_read << ", cost " << h.cost << ", reply-to " << h.reply_to
      << ", next reply " << h.next_reply << "\n";
  out << "Text:      " << text.size() << " bytes";
  if (nul == std::string_view::npos) {
    out << ", no closing NUL";
  } else if (nul + 1 < all.size()) {
    // Counts what lies behind the NUL: with 10 bytes in all and the NUL at index 6, that is 10 - 6
    // - 1 = 3. A NUL that is the last byte gets no remark.
    out << ", then NUL and " << (all.size() - nul - 1) << " more bytes (not shown)";
  }
  out << "\n";
  out << visible_text(text);
  return true;
}

int command_show(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::cerr << "tagmind-msg: show needs at least one FILE\n\n" << kUsage;
    return kExitUsage;
  }
  int code = kExitOk;
  bool first = true;
  for (const std::string& path : args) {
    if (!first) std::cout << "\n";
    first = false;
    // A file that fails does not stop the run: the rest are still shown, and the exit code stays
    // at 1 even if they succeed.
    if (!show_file(path, std::cout, std::cerr)) code = kExitIo;
  }
  return code;
}

// ---------------------------------------------------------------------------
// list

int usage_error(const std::string& text);

// A message file name "<digits>.msg" (any case) and its number; 0 for any
// other name.
long listed_number(std::string_view name) {
  std::size_t digits = 0;
  long number = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') {
    if (number < 1000000000L) number = number * 10 + (name[digits] - '0');
    ++digits;
  }
  // What follows the digits must be exactly the extension, so "12a.msg" and ".msg" give 0. So does
  // "0.msg", which therefore does not appear in a listing.
  return digits > 0 && equal_ignoring_case(name.substr(digits), ".msg") ? number : 0;
}

// One message of a listing, as columns.
std::vector<std::string> list_columns(const std::string& name, long number, const std::string& path) {
  // The row has one of two shapes: six columns for a message, or the number and a note for a file
  // that cannot be shown. command_list tells them apart by their size, so a change in the number
  // of columns affects it too.
  std::vector<std::string> columns{std::to_string(number)};
  std::optional<std::string> bytes = tagmind::host::read_binary_file(path);
  if (!bytes || bytes->size() < tagmind::kHeaderSize) {
    columns.push_back(bytes ? name + ": " + std::to_string(bytes->size()) + " bytes, shorter than a message header"
                            : name + ": cannot be read");
    return columns;
  }
  MessageHeader h = tagmind::decode_header(reinterpret_cast<const std::uint8_t*>(bytes->data()));
  Identification id = identify(h, std::string_view(*bytes).substr(tagmind::kHeaderSize));
  columns.push_back(visible(h.from_name) + " " + format_shown(id.from));
  columns.push_back(visible(h.to_name) + " " + format_shown(id.to));
  // visible() keeps control bytes in the fields from breaking the row.
  columns.push_back(visible(h.subject));
  columns.push_back(visible(h.date));
  columns.push_back(attribute_names(h.attribute));
  return columns;
}

int command_list(const std::vector<std::string>& args) {
  if (args.size() != 1) return usage_error("list needs one DIR");
  const std::string& dir = args[0];
  // Tested first, so that a wrong path is reported as an error and not as a directory without
  // messages.
  if (!tagmind::host::is_directory(dir)) {
    std::cerr << "tagmind-msg: " << dir << ": not a directory\n";
    return kExitIo;
  }
  // The directory search hands the files out in number order.
  std::vector<std::vector<std::string>> rows{{"Number", "From", "To", "Subject", "Date", "Attributes"}};
  int code = kExitOk;
  tagmind::FindResult found;
  for (bool more = tagmind::find_first_file(dir + "/*.msg", tagmind::kFindArchive, found); more;
       more = tagmind::find_next_file(found)) {
    long number = listed_number(found.name);
    // The pattern also matches names that are not plain numbers; these are passed over without a
    // note.
    if (number == 0) continue;
    rows.push_back(list_columns(found.name, number, dir + "/" + found.name));
    // Two columns mean that the file was unreadable or too short. The listing goes on, but the
    // command ends with exit code 1.
    if (rows.back().size() == 2) code = kExitIo;
  }
  // The heading row is there from the start, so a size of 1 means that no message was found.
  if (rows.size() == 1) {
    std::cout << dir << ": no message files\n";
    return code;
  }
  // Columns as wide as their widest entry; the last one is not padded. The
  // note on a file that is no message runs across the columns.
  std::vector<std::size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows)
    for (std::size_t i = 0; i < row.size(); ++i)
      if (i == 0 || row.size() == widths.size()) widths[i] = std::max(widths[i], row[i].size());
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) {
      // A note can be longer than its column is wide. Taking the larger of the two first gives 0
      // blanks then; a plain subtraction of unsigned sizes would wrap to a huge count.
      const std::string padding(std::max(widths[i], row[i].size()) - row[i].size(), ' ');
      if (i == 0) {
        line += padding + row[i];  // numbers right-aligned
      } else {
        line += "  " + row[i];
        // The last entry gets no padding, so lines do not end in added blanks.
        if (i + 1 < row.size()) line += padding;
      }
    }
    std::cout << line << "\n";
  }
  return code;
}

// ---------------------------------------------------------------------------
// new

struct FullAddress {
  // 16 bits suffice, since parse_full_address refuses numbers above 32767.
  std::int16_t zone = 0, net = 0, node = 0, point = 0;
};

// zone:net/node[.point][@domain], each number 0..32767 and the zone above 0.
std::optional<FullAddress> parse_full_address(std::string_view text) {
  // A domain is cut off and ignored, whatever it contains.
  std::size_t at = text.find('@');
  if (at != std::string_view::npos) text = text.substr(0, at);
  std::size_t pos = 0;
  // Reads digits from pos and moves it on. It fails when there is no digit or the value goes above
  // 32767; as that is tested after every digit, a long row of digits cannot overflow.
  auto number = [&](long& value) {
    std::size_t start = pos;
    value = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
      value = value * 10 + (text[pos] - '0');
      if (value > 32767) return false;
      ++pos;
    }
    return pos > start;
  };
  long zone = 0, net = 0, node = 0, point = 0;
  // The order of the conditions matters: pos is compared with the size before text[pos++] reads
  // the separator and steps over it.
  if (!number(zone) || pos >= text.size() || text[pos++] != ':') return std::nullopt;
  if (!number(net) || pos >= text.size() || text[pos++] != '/') return std::nullopt;
  if (!number(node)) return std::nullopt;
  if (pos < text.size()) {
    // Once a dot is there, digits must follow: "1:100/3." is refused, while "1:100/3.0" is
    // accepted and means no point.
    if (text[pos++] != '.' || !number(point)) return std::nullopt;
  }
  // Characters left over after the last number make the address invalid, as in "1:100/3.5x".
  if (pos != text.size() || zone < 1) return std::nullopt;
  return FullAddress{static_cast<std::int16_t>(zone), static_cast<std::int16_t>(net), static_cast<std::int16_t>(node),
                     static_cast<std::int16_t>(point)};
}

std::string format_full(const FullAddress& a) {
  std::string s = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) s += "." + std::to_string(a.point);
  return s;
}

std::optional<std::uint16_t> parse_attributes(std::string_view list) {
  // Wider than the result, to be combined with numbers already checked against 0xffff. Names and
  // numbers may be mixed: "Crash+0x100" gives 0x0002 | 0x0100 = 0x0102. An empty list gives 0.
  std::uint32_t value = 0;
  while (!list.empty()) {
    std::size_t end = list.find_first_of(",+");
    std::string_view word = list.substr(0, end);
    list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    while (!word.empty() && word.back() == ' ') word.remove_suffix(1);
    // An empty word at the start or between two separators makes the list invalid. A single
    // separator at the very end passes, because nothing is left then and the loop stops.
    if (word.empty()) return std::nullopt;
    bool found = false;
    for (const AttributeName& a : kAttributeNames) {
      if (equal_ignoring_case(word, a.name)) {
        value |= a.bit;
        found = true;
      }
    }
    if (found) continue;
    std::uint32_t n = 0;
    std::size_t i = 0;
    int base = 10;
    // The size must be above 2 so that at least one digit follows the prefix. A bare "0x" is read
    // as decimal and fails at the 'x'.
    if (word.size() > 2 && word[0] == '0' && (word[1] == 'x' || word[1] == 'X')) {
      base = 16;
      i = 2;
    }
    if (i >= word.size()) return std::nullopt;
    for (; i < word.size(); ++i) {
      char c = to_lower_ascii(word[i]);
      int digit = (c >= '0' && c <= '9') ? c - '0' : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10 : -1;
      if (digit < 0) return std::nullopt;
      n = n * static_cast<std::uint32_t>(base) + static_cast<std::uint32_t>(digit);
      // Tested after each digit, so n is at most 0xffff before the next multiplication and stays
      // within 32 bits.
      if (n > 0xffff) return std::nullopt;
    }
    value |= n;
  }
  return static_cast<std::uint16_t>(value);
}

// Line ends LF and CR LF become CR, the message text's line end; a text
// that does not end with a line end gets one.
std::string message_text_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 1);
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Only the CR of a CR LF pair is dropped; its LF then becomes the CR. "a", CR LF, "b" gives
    // "a", CR, "b", CR. A CR on its own is kept.
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += c == '\n' ? '\r' : c;
  }
  // An empty text stays empty, so a message without text gets no blank line.
  if (!out.empty() && out.back() != '\r') out += '\r';
  return out;
}

// Days from 1970-01-01 of a civil date, for the MSGID serial number.
long days_from_civil(long y, long m, long d) {
  // January and February are counted with the year before, so that the year starts in March and a
  // leap day falls at its end.
  y -= m <= 2;
  // An era is 400 years, after which the calendar repeats. The 399 makes the division round down
  // for negative years as well.
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  // The day of the March-based year, with March as month 0 and February as 11. The factor 153 / 5
  // spreads the months of 30 and 31 days: January 1 gives (153 * 10 + 2) / 5 = 306.
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 is the count for 1970-01-01. For that date the year is
  // 1969, so era 4 gives 584388 and the day within it 135080, which add up to 719468 and a result
  // of 0.
  return era * 146097 + doe - 719468;
}

struct NewOptions {
  // Left empty until the option is seen, which is how command_new notices that one is missing.
  std::optional<FullAddress> from, to;
  std::string from_name = "SysOp";
  std::string to_name = "Tagmind";
  std::string subject;
  // This and text_string are optional so that an option given with an empty value still counts as
  // given, and the two together are refused.
  std::optional<std::string> text_file;
  std::optional<std::string> text_string;
  std::string dir = ".";
  // The Private bit. A list given with --attr replaces it rather than adding to it, so Private
  // must be named again to be kept.
  std::uint16_t attribute = 0x0001;
};

int usage_error(const std::string& text) {
  std::cerr << "tagmind-msg: " << text << "\n\n" << kUsage;
  return kExitUsage;
}

int command_new(const std::vector<std::string>& args) {
  // Options, text and directory are all checked before a file is created, so that a mistake found
  // there leaves no unfinished message behind.
  NewOptions o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& name = args[i];
    if (name.rfind("--", 0) != 0) return usage_error("unexpected argument '" + name + "'");
    if (i + 1 >= args.size()) return usage_error("option " + name + " needs a value");
    // Takes the next argument whatever it looks like, so a text may start with "--". When an
    // option is repeated, the last value counts.
    const std::string& value = args[++i];
    if (name == "--from" || name == "--to") {
      std::optional<FullAddress> a = parse_full_address(value);
      if (!a) return usage_error("invalid address '" + value + "' (zone:net/node[.point])");
      (name == "--from" ? o.from : o.to) = a;
    } else if (name == "--from-name" || name == "--to-name") {
      // A value as long as the field is refused too, so at least one byte of the field stays free.
      if (value.size() >= tagmind::kNameField)
        return usage_error(name + " is longer than " + std::to_string(tagmind::kNameField - 1) + " characters");
      (name == "--from-name" ? o.from_name : o.to_name) = value;
    } else if (name == "--subject") {
      if (value.size() >= tagmind::kSubjectField)
        return usage_error("--subject is longer than " + std::to_string(tagmind::kSubjectField - 1) + " characters");
      o.subject = value;
    } else if (name == "--text") {
      o.text_file = value;
    } else if (name == "--text-string") {
      o.text_string = value;
    } else if (name == "--dir") {
      o.dir = value;
    } else if (name == "--attr") {
      std::optional<std::uint16_t> a = parse_attributes(value);
      if (!a) return usage_error("invalid attribute list '" + value + "'");
      o.attribute = *a;
    } else {
      return usage_error("unknown option " + name);
    }
  }
  if (!o.from || !o.to) return usage_error("new needs --from and --to");
  if (o.text_file && o.text_string) return usage_error("give either --text or --text-string, not both");

  std::string body;
  if (o.text_file) {
    std::optional<std::string> t = tagmind::host::read_binary_file(*o.text_file);
    if (!t) {
      std::cerr << "tagmind-msg: " << *o.text_file << ": cannot be read\n";
      return kExitIo;
    }
    body = *t;
  } else if (o.text_string) {
    body = *o.text_string;
  }
  // Checked here because tagmind reads a message only up to its first NUL: what follows would be
  // written but never seen.
  if (body.find('\0') != std::string::npos) {
    std::cerr << "tagmind-msg: the text contains a NUL byte, which would end the message text\n";
    return kExitIo;
  }
  if (!tagmind::host::is_directory(o.dir)) {
    std::cerr << "tagmind-msg: " << o.dir << ": not a directory\n";
    return kExitIo;
  }

  const FullAddress& from = *o.from;
  const FullAddress& to = *o.to;
  // The clock is read once, so the date in the header and the MSGID serial come from the same
  // moment.
  tagmind::host::LocalTime now = tagmind::host::local_time();

  MessageHeader h;
  h.from_name = o.from_name;
  h.to_name = o.to_name;
  h.subject = o.subject;
  h.date = tagmind::format("%02d %s %02d  %02d:%02d:%02d", now.day, tagmind::month_name(now.month), now.year % 100,
                           now.hour, now.minute, now.second);
  // The header's net and node words cannot hold a whole address; zone and point go into words of
  // their own here and into the kludge lines below.
  h.orig_net = from.net;
  h.orig_node = from.node;
  h.dest_net = to.net;
  h.dest_node = to.node;
  h.orig_zone = from.zone;
  h.dest_zone = to.zone;
  h.orig_point = from.point;
  h.dest_point = to.point;
  h.attribute = o.attribute;

  // Find the number and create the file; a number whose file has appeared
  // meanwhile is passed over, so no message is ever overwritten.
  int number = tagmind::first_free_message_number(o.dir);
  std::string dir = o.dir;
  // Either kind of slash counts as a separator already there. The default directory "." gives
  // paths such as "./5.msg".
  if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
  tagmind::host::File file;
  std::string path;
  // create_new fails when the file exists, so the test and the creation are one step and two
  // writers cannot get the same number.
  for (;; ++number) {
    if (number > 32767) {
      std::cerr << "tagmind-msg: " << o.dir << ": no free message number below 32768\n";
      return kExitIo;
    }
    path = dir + std::to_string(number) + ".msg";
    if (file.open(path, tagmind::host::File::Mode::create_new)) break;
    // Tells the two reasons for a failure apart: if the file exists, the number is taken and the
    // next one is tried. Otherwise the directory refuses new files, and trying all the numbers up
    // to 32767 would not help.
    if (!tagmind::host::file_exists(path)) {
      std::cerr << "tagmind-msg: " << path << ": cannot be created\n";
      return kExitIo;
    }
  }

  // The MSGID serial: seconds of the clock plus the message number, so that
  // messages written in the same second still differ.
  long seconds = days_from_civil(now.year, now.month, now.day) * 86400L + now.hour * 3600L + now.minute * 60L +
                 now.second + number;
  // Cut to 32 bits because unsigned long may be wider; the %08lx below then prints exactly eight
  // digits.
  auto serial = static_cast<unsigned long>(seconds) & 0xffffffffUL;

  // The addressee comes before the sender, the order in which identify reads the line back.
  std::string text = tagmind::format("\x01INTL %d:%d/%d %d:%d/%d\r", to.zone, to.net, to.node, from.zone, from.net,
                                     from.node);
  if (from.point != 0)
    text += tagmind::format(
        "\x01"
        "FMPT %d\r",
        from.point);
  if (to.point != 0) text += tagmind::format("\x01TOPT %d\r", to.point);
  // The sender is written with its point, if it has one, so the MSGID alone identifies it.
  text += tagmind::format("\x01MSGID: %s %08lx\r", format_full(from).c_str(), serial);
  text += message_text_lines(body);
  // Added as a single character, since appending the literal "\0" would add nothing.
  text += '\0';

  bool ok = file.write(tagmind::encode_header_bytes(h));
  ok = ok && file.write(text);
  // close() stands first so that it runs even after a failed write. Its own failure counts too, as
  // data may reach the disk only then.
  ok = file.close() && ok;
  if (!ok) {
    // A message cut short would otherwise stay in the netmail directory under a valid number and
    // be taken for a real one.
    tagmind::host::remove_file(path);
    std::cerr << "tagmind-msg: " << path << ": write failed, file removed\n";
    return kExitIo;
  }
  // The path is the only thing written to standard output, while errors go to std::cerr, so a
  // script can capture it.
  std::cout << file.path() << "\n";
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  // A copy, because the erase below moves the remaining arguments forward over the first one.
  std::string command = args.front();
  args.erase(args.begin());
  try {
    if (command == "show") return command_show(args);
    if (command == "list") return command_list(args);
    if (command == "new") return command_new(args);
    if (command == "--version") {
      std::cout << "tagmind-msg (Tagmind) " << tagmind::kVersion << "\n";
      return kExitOk;
    }
    // Help that was asked for goes to standard output with exit code 0; the same text after a
    // wrong call goes to std::cerr with code 2.
    if (command == "-h" || command == "--help" || command == "help") {
      std::cout << kUsage;
      return kExitOk;
    }
    return usage_error("unknown command '" + command + "'");
  } catch (const std::exception& e) {
    // An exception from one of the commands ends as a single message and exit code 1 instead of
    // aborting the program.
    std::cerr << "tagmind-msg: " << e.what() << "\n";
    return kExitIo;
  }
}

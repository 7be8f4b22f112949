#include "areas/crashmail_prefs.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

#include "platform/ascii.h"

namespace tagmind {
namespace {

// The field sizes of crashmail's reader, NUL included: a longer word is cut
// to one byte less.
constexpr std::size_t kKeywordField = 30;
constexpr std::size_t kTagField = 80;
constexpr std::size_t kPathField = 80;
constexpr std::size_t kAddressField = 200;  // AKA, NODE and the area's address
constexpr std::size_t kListField = 100;     // each word of EXPORT, BANNED and IMPORT lines

// One word of a line as crashmail's word reader takes it.
struct Word {
  std::size_t begin = 0;  // the first byte (an opening quote included)
  std::size_t end = 0;    // past the last byte (a closing quote included)
  std::string value;      // quotes and escaping backslashes removed, cut to the field
  // Whether the word would take in what is written after it: a quote left
  // open, or a backslash at the end of the line.
  bool open = false;
};

// The next word from pos, which it moves past the word and the one blank or
// quote that ends it. nullopt at the end of the line, where crashmail's
// reader reports no word; a quoted empty word ("") is a word.
std::optional<Word> next_word(std::string_view line, std::size_t& pos, std::size_t field) {
  std::size_t p = skip_blanks_from(line, pos);
  Word word;
  word.begin = p;
  const bool quoted = p < line.size() && line[p] == '"';
  if (quoted) ++p;
  while (p < line.size() && (quoted ? line[p] != '"' : !is_blank(line[p]))) {
    if (line[p] == '\\') {
      if (p + 1 < line.size()) {
        ++p;
      } else {
        word.open = true;
      }
    }
    if (word.value.size() < field - 1) word.value += line[p];
    ++p;
  }
  const bool closed = quoted && p < line.size();
  if (quoted && !closed) word.open = true;
  word.end = closed ? p + 1 : p;
  if (p < line.size()) ++p;  // the blank, tab or quote that ended the word
  pos = p;
  if (word.value.empty() && !quoted) return std::nullopt;
  return word;
}

// crashmail's address reader: an address that leaves out its start takes it
// from the template ("1" is node 1 of the template's net), the point too.
// nullopt for any character but digits, ':', '/' and '.' or a misplaced
// separator.
std::optional<CrashmailAddress> parse_address(std::string_view text, const CrashmailAddress& from) {
  CrashmailAddress a = from;
  bool got_zone = false, got_net = false, got_node = false, got_value = false;
  std::uint32_t value = 0;  // wraps as crashmail's does; a field keeps the low 16 bits
  for (char c : text) {
    if (c == ':') {
      if (got_zone || got_net || got_node) return std::nullopt;
      if (got_value) a.zone = static_cast<std::uint16_t>(value);
      got_zone = true;
      got_value = false;
    } else if (c == '/') {
      if (got_net || got_node) return std::nullopt;
      if (got_value) a.net = static_cast<std::uint16_t>(value);
      got_net = true;
      got_value = false;
    } else if (c == '.') {
      if (got_node) return std::nullopt;
      if (got_value) a.node = static_cast<std::uint16_t>(value);
      got_node = true;
      got_value = false;
    } else if (is_digit(c)) {
      if (!got_value) value = 0;
      got_value = true;
      value = value * 10u + static_cast<std::uint32_t>(c - '0');
    } else {
      return std::nullopt;
    }
  }
  if (got_value) {
    if (got_zone && !got_net) {
      a.net = static_cast<std::uint16_t>(value);
    } else if (got_node) {
      a.point = static_cast<std::uint16_t>(value);
    } else {
      a.node = static_cast<std::uint16_t>(value);
    }
  }
  return a;
}

// The modifiers of EXPORT words, in the order crashmail takes them.
constexpr std::pair<char, ExportMode> kModifiers[] = {
    {'!', ExportMode::read_only}, {'@', ExportMode::write_only}, {'%', ExportMode::feed}};

// The modifiers of an EXPORT word as crashmail takes them off: each at most
// once and in the order of kModifiers; the last one counts.
ExportMode take_modifiers(std::string_view& word) {
  ExportMode mode = ExportMode::normal;
  for (auto [c, m] : kModifiers) {
    if (!word.empty() && word.front() == c) {
      mode = m;
      word.remove_prefix(1);
    }
  }
  return mode;
}

// The modifier written for mode; '\0' for none.
char modifier_character(ExportMode mode) {
  for (auto [c, m] : kModifiers)
    if (m == mode) return c;
  return '\0';
}

// The first NODE line above line `before` that names the address, as
// crashmail looks an EXPORT or BANNED address up.
const ConfiguredNode* configured_node(const std::vector<ConfiguredNode>& nodes, const CrashmailAddress& address,
                                      std::size_t before) {
  for (const ConfiguredNode& n : nodes) {
    if (n.line >= before) break;
    if (same_crashmail_node(n.address, address)) return &n;
  }
  return nullptr;
}

// A line as crashmail sees it: up to a NUL byte, where its reading stops.
std::string_view visible(const PrefsLine& line) {
  std::string_view text = line.text;
  return text.substr(0, text.find('\0'));
}

// The keyword of a line; empty for a blank line and a comment.
struct Keyword {
  std::string name;          // as crashmail reads it
  std::size_t word_end = 0;  // past the keyword as written
};
Keyword keyword_of(std::string_view line) {
  std::size_t pos = 0;
  std::optional<Word> word = next_word(line, pos, kKeywordField);
  if (!word || word->value.empty() || word->value.front() == ';') return {};
  return {word->value, word->end};
}

constexpr std::string_view kAreaKeywords[] = {"EXPORT",    "IMPORT",      "BANNED",      "DESCRIPTION",
                                              "GROUP",     "KEEPNUM",     "KEEPDAYS",    "UNCONFIRMED",
                                              "MANDATORY", "DEFREADONLY", "IGNOREDUPES", "IGNORESEENBY"};
bool is_area_keyword(std::string_view keyword) {
  return std::any_of(std::begin(kAreaKeywords), std::end(kAreaKeywords),
                     [&](std::string_view k) { return equal_ignoring_case(keyword, k); });
}
bool opens_block(std::string_view keyword) {
  return equal_ignoring_case(keyword, "AREA") || equal_ignoring_case(keyword, "NETMAIL") ||
         equal_ignoring_case(keyword, "LOCALAREA");
}

// One word of an EXPORT line, read with the words before it.
struct ExportWord {
  Word word;
  ExportMode mode = ExportMode::normal;
  std::string address_text;                 // the word without its modifiers
  std::optional<CrashmailAddress> written;  // what the word says, filled in from the word before
  const ConfiguredNode* node = nullptr;     // the NODE line it names
};

// The words of an EXPORT line from pos on (line `index` of the file), with
// the text of crashmail's refusal of the first word it refuses.
std::vector<ExportWord> read_export_words(std::string_view line, std::size_t pos, std::size_t index,
                                          const std::vector<ConfiguredNode>& nodes, std::string* refusal) {
  std::vector<ExportWord> words;
  CrashmailAddress from;
  while (std::optional<Word> word = next_word(line, pos, kListField)) {
    ExportWord w;
    std::string_view text = word->value;
    w.mode = take_modifiers(text);
    w.address_text = text;
    w.word = std::move(*word);
    w.written = parse_address(w.address_text, from);
    if (w.written) {
      from = *w.written;
      from.point = 0;
      w.node = configured_node(nodes, *w.written, index);
    }
    if (refusal && refusal->empty()) {
      if (!w.written) {
        *refusal = "Invalid node number \"" + w.address_text + "\"";
      } else if (!w.node) {
        *refusal = "Unconfigured node \"" + w.address_text + "\"";
      }
    }
    words.push_back(std::move(w));
  }
  return words;
}

Messagebase messagebase_named(std::string_view name) {
  if (equal_ignoring_case(name, "MSG")) return Messagebase::msg;
  if (equal_ignoring_case(name, "JAM")) return Messagebase::jam;
  return Messagebase::pass_through;
}

// Reads the line of an AREA, NETMAIL or LOCALAREA keyword into area; the
// text of crashmail's refusal, or "".
std::string read_area_line(std::string_view line, std::size_t pos, std::string_view keyword,
                           const std::vector<CrashmailAddress>& akas, PrefsArea& area) {
  std::optional<Word> tag = next_word(line, pos, kTagField);
  if (!tag) return "Missing argument";
  area.tag = tag->value;
  std::optional<Word> address = next_word(line, pos, kAddressField);
  if (!address) return "Missing argument";
  std::optional<CrashmailAddress> aka = parse_address(address->value, {});
  if (!aka) return "Invalid node number \"" + address->value + "\"";
  auto known = std::find_if(akas.begin(), akas.end(), [&](const auto& a) { return same_crashmail_node(*aka, a); });
  if (known == akas.end()) return "Unknown AKA \"" + address->value + "\"";
  area.aka = *known;
  if (std::optional<Word> base = next_word(line, pos, kAddressField)) {
    area.messagebase = messagebase_named(base->value);
    if (area.messagebase == Messagebase::pass_through) return "Unknown messagebase format \"" + base->value + "\"";
    std::optional<Word> path = next_word(line, pos, kPathField);
    if (!path) return "Missing argument";
    area.path = path->value;
  }
  const bool passed_through = area.messagebase == Messagebase::pass_through;
  if (equal_ignoring_case(keyword, "NETMAIL")) {
    area.kind = AreaKind::netmail;
    if (passed_through) return "Netmail area cannot be pass-through";
  } else if (equal_ignoring_case(keyword, "LOCALAREA")) {
    area.kind = AreaKind::local;
    if (passed_through) return "Local area cannot be pass-through";
  } else if (equal_ignoring_case(area.tag, "BAD")) {
    area.kind = AreaKind::bad;
    if (area.path.empty()) return "BAD area cannot be pass-through";
  } else if (equal_ignoring_case(area.tag, "DEFAULT") || begins_with_ignoring_case(area.tag, "DEFAULT_")) {
    area.kind = AreaKind::default_template;
  }
  return "";
}

bool takes_exports(AreaKind kind) { return kind == AreaKind::echomail || kind == AreaKind::default_template; }

// Reads the words after an area keyword into area; the text of crashmail's
// refusal, or "".
std::string read_area_keyword(std::string_view line, std::size_t pos, std::size_t index, std::string_view keyword,
                              const std::vector<ConfiguredNode>& nodes, PrefsArea& area) {
  std::string refusal;
  if (equal_ignoring_case(keyword, "EXPORT")) {
    if (!takes_exports(area.kind)) return "Not an echomail or default area";
    area.export_lines.push_back(index);
    for (const ExportWord& w : read_export_words(line, pos, index, nodes, &refusal))
      if (w.node) area.exports.push_back({w.node->address, w.mode});
  } else if (equal_ignoring_case(keyword, "BANNED")) {
    while (std::optional<Word> word = next_word(line, pos, kListField)) {
      std::optional<CrashmailAddress> address = parse_address(word->value, {});
      const ConfiguredNode* node = address ? configured_node(nodes, *address, index) : nullptr;
      if (node) {
        area.banned.push_back(node->address);
      } else if (refusal.empty()) {
        refusal = (address ? "Unconfigured node \"" : "Invalid node number \"") + word->value + "\"";
      }
    }
  } else if (equal_ignoring_case(keyword, "IMPORT")) {
    if (area.kind != AreaKind::netmail) return "Not a netmail area";
    while (std::optional<Word> word = next_word(line, pos, kListField))
      if (!parse_address(word->value, {}) && refusal.empty()) refusal = "Invalid node number \"" + word->value + "\"";
  } else if (equal_ignoring_case(keyword, "GROUP")) {
    std::optional<Word> group = next_word(line, pos, kListField);
    if (!group || group->value.empty()) return "Missing argument";
    if (!std::all_of(group->value.begin(), group->value.end(), is_letter))
      return "Invalid group \"" + group->value + "\"";
    area.group = to_upper_ascii(group->value[0]);  // crashmail goes by the first letter
  } else if (equal_ignoring_case(keyword, "UNCONFIRMED")) {
    area.unconfirmed = true;
  } else if (equal_ignoring_case(keyword, "MANDATORY")) {
    area.mandatory = true;
  } else if (equal_ignoring_case(keyword, "DEFREADONLY")) {
    area.defreadonly = true;
  }
  return refusal;
}

// Reads the line of an AKA or NODE keyword; nullopt, with the text of
// crashmail's refusal, when it names no address.
std::optional<CrashmailAddress> read_address_line(std::string_view line, std::size_t pos, std::string& refusal) {
  std::optional<Word> word = next_word(line, pos, kAddressField);
  if (!word) {
    refusal = "Missing argument";
    return std::nullopt;
  }
  std::optional<CrashmailAddress> address = parse_address(word->value, {});
  if (!address) refusal = "Invalid node number \"" + word->value + "\"";
  return address;
}

// Reads the words of an AREAFIXINFO line into info; the text of crashmail's
// refusal, or "".
std::string read_areafix_info(std::string_view line, std::size_t pos, AreafixInfo& info) {
  std::optional<Word> password = next_word(line, pos, kListField);
  if (!password) return "Missing argument";
  info.password = password->value;
  for (std::string* groups : {&info.groups, &info.readonly_groups, &info.add_groups}) {
    std::optional<Word> word = next_word(line, pos, kListField);
    if (!word) break;
    if (!std::all_of(word->value.begin(), word->value.end(), is_letter))
      return "Invalid groups \"" + word->value + "\"";
    *groups = upper_cased(word->value);
  }
  return "";
}

std::vector<PrefsLine> split_lines(std::string_view text) {
  std::vector<PrefsLine> lines;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) {
      lines.push_back({std::string(text.substr(pos)), ""});
      break;
    }
    const bool cr = lf > pos && text[lf - 1] == '\r';
    lines.push_back({std::string(text.substr(pos, lf - pos - (cr ? 1 : 0))), cr ? "\r\n" : "\n"});
    pos = lf + 1;
  }
  return lines;
}

}  // namespace

std::string format_crashmail_address(const CrashmailAddress& a) {
  std::string text = std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
  if (a.point != 0) text += "." + std::to_string(a.point);
  return text;
}

bool same_crashmail_node(const CrashmailAddress& a, const CrashmailAddress& b) {
  return (a.zone == b.zone || a.zone == 0 || b.zone == 0) && a.net == b.net && a.node == b.node && a.point == b.point;
}

CrashmailAddress crashmail_address(const NodeAddress& address) {
  return {static_cast<std::uint16_t>(address.zone), static_cast<std::uint16_t>(address.net),
          static_cast<std::uint16_t>(address.node), static_cast<std::uint16_t>(address.point)};
}

std::optional<NodeAddress> node_address_of(const CrashmailAddress& a) {
  constexpr std::uint16_t kMax = 32767;
  if (a.zone > kMax || a.net > kMax || a.node > kMax || a.point > kMax) return std::nullopt;
  return NodeAddress{static_cast<std::int16_t>(a.zone), static_cast<std::int16_t>(a.net),
                     static_cast<std::int16_t>(a.node), static_cast<std::int16_t>(a.point)};
}

std::optional<std::size_t> CrashmailPrefs::find_area(std::string_view tag) const {
  for (std::size_t i = 0; i < areas.size(); ++i)
    if (equal_ignoring_case(areas[i].tag, tag)) return i;
  return std::nullopt;
}

CrashmailPrefs read_crashmail_prefs(std::string_view text) {
  CrashmailPrefs prefs;
  prefs.lines = split_lines(text);
  PrefsArea* area = nullptr;  // the block that area keywords belong to
  for (std::size_t i = 0; i < prefs.lines.size(); ++i) {
    auto problem = [&](std::string what) {
      if (!what.empty()) prefs.problems.push_back({i + 1, std::move(what)});
    };
    const PrefsLine& physical = prefs.lines[i];
    if (physical.text.find('\0') != std::string::npos) problem("NUL byte, where crashmail stops reading the file");
    if (physical.text.size() + physical.end.size() > kCrashmailLineBytes)
      problem("Line longer than the " + std::to_string(kCrashmailLineBytes) + " bytes crashmail reads as one line");
    const std::string_view line = visible(physical);
    const Keyword keyword = keyword_of(line);
    if (keyword.name.empty()) continue;
    std::string refusal;
    if (equal_ignoring_case(keyword.name, "AKA")) {
      if (auto aka = read_address_line(line, keyword.word_end, refusal)) prefs.akas.push_back(*aka);
    } else if (equal_ignoring_case(keyword.name, "NODE")) {
      if (auto node = read_address_line(line, keyword.word_end, refusal)) prefs.nodes.push_back({*node, i, {}});
    } else if (equal_ignoring_case(keyword.name, "AREAFIXINFO")) {
      // It belongs to the last NODE line above it, whatever stands between.
      AreafixInfo info;
      info.line = i;
      refusal = read_areafix_info(line, keyword.word_end, info);
      if (prefs.nodes.empty()) {
        refusal = "No previous NODE line";
      } else if (refusal.empty()) {
        prefs.nodes.back().areafix = std::move(info);
      }
    } else if (equal_ignoring_case(keyword.name, "AREAFIXNAME")) {
      std::size_t pos = keyword.word_end;
      if (std::optional<Word> name = next_word(line, pos, kListField)) {
        prefs.areafix_names.push_back({name->value, i});
      } else {
        refusal = "Missing argument";
      }
    } else if (opens_block(keyword.name)) {
      area = &prefs.areas.emplace_back();
      area->line = area->last_line = i;
      refusal = read_area_line(line, keyword.word_end, keyword.name, prefs.akas, *area);
    } else if (is_area_keyword(keyword.name)) {
      if (!area) {
        refusal = "No previous AREA line";
      } else {
        area->last_line = i;
        refusal = read_area_keyword(line, keyword.word_end, i, keyword.name, prefs.nodes, *area);
      }
    }
    problem(std::move(refusal));
  }
  return prefs;
}

const ConfiguredNode* CrashmailPrefs::find_node(const CrashmailAddress& node) const {
  return configured_node(nodes, node, std::numeric_limits<std::size_t>::max());
}

ConfiguredNode* CrashmailPrefs::find_node(const CrashmailAddress& node) {
  return const_cast<ConfiguredNode*>(std::as_const(*this).find_node(node));
}

AreafixAccess areafix_access(const CrashmailPrefs& prefs, const PrefsArea& area, const CrashmailAddress& node) {
  const ConfiguredNode* configured = prefs.find_node(node);
  if (configured == nullptr || !configured->areafix) return AreafixAccess::full;
  const AreafixInfo& info = *configured->areafix;
  // An area without a GROUP line is in no group: crashmail's AreaFix gives
  // it to no node that has an AREAFIXINFO line.
  if (area.group == '\0') return AreafixAccess::denied;
  if (info.readonly_groups.find(area.group) != std::string::npos) return AreafixAccess::read_only;
  if (info.groups.find(area.group) != std::string::npos) return AreafixAccess::full;
  return AreafixAccess::denied;
}

ExportMode subscription_mode(const CrashmailPrefs& prefs, const PrefsArea& area, const CrashmailAddress& node) {
  if (area.defreadonly || areafix_access(prefs, area, node) == AreafixAccess::read_only) return ExportMode::read_only;
  return ExportMode::normal;
}

AreafixPasswordChange set_areafix_password(CrashmailPrefs& prefs, const CrashmailAddress& node,
                                           std::string_view password) {
  ConfiguredNode* configured = prefs.find_node(node);
  if (configured == nullptr || !configured->areafix) return AreafixPasswordChange::no_areafix_line;
  std::string& text = prefs.lines.at(configured->areafix->line).text;
  std::size_t pos = keyword_of(visible(prefs.lines.at(configured->areafix->line))).word_end;
  std::optional<Word> word = next_word(text, pos, kListField);
  if (!word) return AreafixPasswordChange::no_areafix_line;
  std::string quoted = "\"";
  for (char c : password) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  text.replace(word->begin, word->end - word->begin, quoted);
  configured->areafix->password = std::string(password);
  return AreafixPasswordChange::changed;
}

std::string prefs_text(const CrashmailPrefs& prefs) {
  std::string text;
  for (const PrefsLine& line : prefs.lines) text.append(line.text).append(line.end);
  return text;
}

ExportCheck check_export(const CrashmailPrefs& prefs, std::size_t area_index, const CrashmailAddress& node) {
  const PrefsArea& area = prefs.areas.at(area_index);
  if (!takes_exports(area.kind)) return ExportCheck::not_echomail_area;
  // New nodes go to the block's last EXPORT line, or to a new one below the
  // block's last line, and crashmail looks them up among the NODE lines
  // above that.
  const std::size_t at = area.export_lines.empty() ? area.last_line + 1 : area.export_lines.back();
  return configured_node(prefs.nodes, node, at) ? ExportCheck::allowed : ExportCheck::unconfigured_node;
}

namespace {

// The PASSIVE words of a NODE line: where each begins (with the blanks
// before it) and ends.
std::vector<std::pair<std::size_t, std::size_t>> passive_words(std::string_view line) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  std::size_t pos = keyword_of(line).word_end;
  for (int field = 0; field < 3; ++field)  // the address, the packer, the packet password
    if (!next_word(line, pos, kAddressField)) return found;
  for (std::optional<Word> word; (word = next_word(line, pos, kAddressField));) {
    if (!equal_ignoring_case(word->value, "PASSIVE")) continue;
    std::size_t begin = word->begin;
    while (begin > 0 && is_blank(line[begin - 1])) --begin;
    found.emplace_back(begin, word->end);
  }
  return found;
}

}  // namespace

bool node_is_passive(const CrashmailPrefs& prefs, const CrashmailAddress& node) {
  const ConfiguredNode* configured = prefs.find_node(node);
  return configured != nullptr && !passive_words(visible(prefs.lines.at(configured->line))).empty();
}

PassiveChange set_node_passive(CrashmailPrefs& prefs, const CrashmailAddress& node, bool passive) {
  PassiveChange change = PassiveChange::no_node_line;
  for (const ConfiguredNode& n : prefs.nodes) {
    if (!same_crashmail_node(n.address, node)) continue;
    if (change == PassiveChange::no_node_line) change = PassiveChange::unchanged;
    std::string& text = prefs.lines.at(n.line).text;
    const std::string_view line = visible(prefs.lines.at(n.line));
    std::vector<std::pair<std::size_t, std::size_t>> words = passive_words(line);
    if (passive == !words.empty()) continue;
    change = PassiveChange::changed;
    if (passive) {
      std::string word = line.empty() || is_blank(line.back()) ? "PASSIVE" : " PASSIVE";
      text.insert(line.size(), word);
    } else {
      for (auto w = words.rbegin(); w != words.rend(); ++w) text.erase(w->first, w->second - w->first);
    }
  }
  return change;
}

namespace {

// How a line writes the addresses of its words.
enum class AddressStyle {
  full,             // zone:net/node[.point]
  full_with_point,  // zone:net/node.point, ".0" too (as crashmail writes its own file)
  abbreviated,      // as short as the word before allows
};

// The text of an address as a word after from (the previous word's
// address, point 0); the first word of a line is always written in full,
// and so is a point (a link added by a request or the SysOp's ADD is read
// whole wherever it stands).
std::string address_word(const CrashmailAddress& a, const CrashmailAddress& from, AddressStyle style, bool first) {
  const std::string point = a.point != 0 ? "." + std::to_string(a.point) : "";
  if (first || style != AddressStyle::abbreviated || a.zone != from.zone || a.point != 0) {
    return format_crashmail_address(a) + (a.point == 0 && style == AddressStyle::full_with_point ? ".0" : "");
  }
  if (a.net != from.net) return std::to_string(a.net) + "/" + std::to_string(a.node) + point;
  if (a.node != from.node || a.point == 0) return std::to_string(a.node) + point;
  return point;
}

// A line abbreviates when one of its words leaves out the zone; else it
// writes points as ".0" too when one of its words does.
AddressStyle style_of(const std::vector<const ExportWord*>& words) {
  bool with_point = false;
  for (const ExportWord* w : words) {
    const std::string& text = w->address_text;
    if (text.find(':') == std::string::npos) return AddressStyle::abbreviated;
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, ".0") == 0) with_point = true;
  }
  return with_point ? AddressStyle::full_with_point : AddressStyle::full;
}

std::string with_modifier(ExportMode mode, std::string address) {
  const char c = modifier_character(mode);
  return c ? c + address : address;
}

// An EXPORT line being edited: its text, where its keyword ends, and its
// words with those to take out marked.
struct ExportLineEdit {
  std::string_view text;
  std::size_t keyword_end = 0;
  std::size_t end_bytes = 0;  // of the line end
  std::vector<ExportWord> words;
  std::vector<bool> removed;
};

// The lines that an EXPORT line becomes with the marked words taken out and
// the nodes of appended added (each with its mode) at its end. A word taken out goes
// with the blanks before it; a word that crashmail read from one taken out
// (an abbreviation) is written out in full. Where a word would make the
// line longer than crashmail reads as one line, or would follow a word
// that takes in what comes after it (an unclosed quote), it begins a new
// EXPORT line, written as the keyword is; each new line starts afresh.
std::vector<std::string> edited_lines(const ExportLineEdit& edit, const std::vector<ExportNode>& appended) {
  const std::string_view text = edit.text;
  const std::string_view lead = text.substr(0, edit.keyword_end);
  // What follows the last word (trailing blanks) stays at the end.
  const std::size_t tail = edit.words.empty() ? edit.keyword_end : edit.words.back().word.end;
  const std::size_t reserved = text.size() - tail + edit.end_bytes;

  std::vector<const ExportWord*> kept;
  for (std::size_t i = 0; i < edit.words.size(); ++i)
    if (!edit.removed[i]) kept.push_back(&edit.words[i]);
  const AddressStyle style = style_of(kept);

  std::vector<std::string> lines;
  std::string out(lead);
  CrashmailAddress from;  // what crashmail fills the next word in from
  bool empty = true;      // no word on out yet
  bool open = false;      // the last word on out takes in what follows it
  // Puts a word on out after gap, or on a new line when it does not fit;
  // word_for gives its text for the address that crashmail fills it from,
  // and whether it is the first word of its line.
  auto put = [&](std::string_view gap, const auto& word_for, const CrashmailAddress& address) {
    std::string word = word_for(from, empty);
    if (!empty && (open || out.size() + gap.size() + word.size() + reserved > kCrashmailLineBytes)) {
      lines.push_back(std::move(out));
      out = lead;
      from = {};
      gap = " ";
      word = word_for(from, true);
    }
    out.append(gap).append(word);
    from = {address.zone, address.net, address.node, 0};
    empty = false;
  };

  std::size_t copied = edit.keyword_end;  // text before this is accounted for
  // Whether a word right after what out ends with needs a blank: not after
  // a closing quote (of a quoted keyword too), which ends a word by itself.
  bool needs_blank = !lead.ends_with('"');
  for (std::size_t i = 0; i < edit.words.size(); ++i) {
    const ExportWord& w = edit.words[i];
    if (edit.removed[i]) {
      copied = w.word.end;
      continue;
    }
    std::string_view gap = text.substr(copied, w.word.begin - copied);
    if (gap.empty() && needs_blank) gap = " ";
    const std::string_view as_written = text.substr(w.word.begin, w.word.end - w.word.begin);
    auto word_for = [&](const CrashmailAddress& before, bool) {
      if (w.written && parse_address(w.address_text, before) != w.written)
        return with_modifier(w.mode, address_word(*w.written, before, AddressStyle::full, true));
      return std::string(as_written);
    };
    if (w.written) {
      put(gap, word_for, *w.written);
    } else {
      out.append(gap).append(as_written);  // not read as a node: as it is
      empty = false;
    }
    const bool closed_quote = as_written.starts_with('"') && !w.word.open;
    needs_blank = !(closed_quote && out.ends_with(as_written));  // a word written anew is never quoted
    open = w.word.open;
    copied = w.word.end;
  }
  for (const ExportNode& a : appended) {
    put(
        " ",
        [&](const CrashmailAddress& before, bool first) {
          return with_modifier(a.mode, address_word(a.address, before, style, first));
        },
        a.address);
    open = false;
  }
  out.append(text.substr(copied));
  lines.push_back(std::move(out));
  return lines;
}

// The line end a new line takes: that of the line it follows, or the
// file's first one where that line has none.
std::string line_end_for(const CrashmailPrefs& prefs, const PrefsLine& above) {
  if (!above.end.empty()) return above.end;
  for (const PrefsLine& line : prefs.lines)
    if (!line.end.empty()) return line.end;
  return "\n";
}

// Appends the texts to lines: every one but the last with a line end, the
// last ending as `end`.
void append_lines(const CrashmailPrefs& prefs, std::vector<PrefsLine>& lines, std::vector<std::string> texts,
                  const PrefsLine& end) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (!lines.empty() && lines.back().end.empty()) lines.back().end = line_end_for(prefs, end);
    lines.push_back({std::move(texts[i]), end.end});
  }
}

bool is_blank_line(std::string_view line) { return skip_blanks_from(line, 0) == line.size(); }
bool is_comment_line(std::string_view line) {
  std::size_t p = skip_blanks_from(line, 0);
  return p < line.size() && line[p] == ';';
}

// What becomes of the lines of the file that change: the lines that stand
// in their place (none when a line goes).
using Replacements = std::map<std::size_t, std::vector<PrefsLine>>;

void remove_block(const CrashmailPrefs& prefs, const PrefsArea& area, Replacements& out) {
  for (std::size_t i = area.line; i <= area.last_line; ++i) {
    const std::string& line = prefs.lines[i].text;
    if (i == area.line || is_area_keyword(keyword_of(visible(prefs.lines[i])).name) || is_blank_line(line) ||
        is_comment_line(line))
      out[i].clear();
  }
  // The blank lines below the block go too where a blank line (or the
  // start of the file) stands above it, and keeps what follows apart.
  if (area.line == 0 || is_blank_line(prefs.lines[area.line - 1].text)) {
    for (std::size_t i = area.last_line + 1; i < prefs.lines.size() && is_blank_line(prefs.lines[i].text); ++i)
      out[i].clear();
  }
}

void update_block(const CrashmailPrefs& prefs, std::size_t area_index, const std::vector<CrashmailAddress>& wanted,
                  Replacements& out, std::vector<RefusedNode>& refused) {
  const PrefsArea& area = prefs.areas.at(area_index);
  std::vector<ExportLineEdit> edits;
  for (std::size_t index : area.export_lines) {
    ExportLineEdit& e = edits.emplace_back();
    // The words as crashmail reads them, the text as it is (a NUL byte and
    // what follows it included).
    e.text = prefs.lines[index].text;
    e.keyword_end = keyword_of(visible(prefs.lines[index])).word_end;
    e.end_bytes = prefs.lines[index].end.size();
    e.words = read_export_words(visible(prefs.lines[index]), e.keyword_end, index, prefs.nodes, nullptr);
    // Every word that names a node goes unless a wanted node pairs with it;
    // a word that names none is not read as a node and stays as it is.
    for (const ExportWord& w : e.words) e.removed.push_back(w.node != nullptr);
  }
  std::vector<ExportNode> added;
  for (const CrashmailAddress& node : wanted) {
    bool paired = false;
    for (std::size_t n = 0; n < edits.size() && !paired; ++n) {
      ExportLineEdit& e = edits[n];
      for (std::size_t i = 0; i < e.words.size() && !paired; ++i) {
        if (e.removed[i] && same_crashmail_node(e.words[i].node->address, node)) {
          e.removed[i] = false;
          paired = true;
        }
      }
    }
    if (paired) continue;
    if (ExportCheck check = check_export(prefs, area_index, node); check != ExportCheck::allowed) {
      refused.push_back({area_index, node, check});
    } else {
      added.push_back({node, subscription_mode(prefs, area, node)});
    }
  }

  for (std::size_t n = 0; n < edits.size(); ++n) {
    const ExportLineEdit& e = edits[n];
    const PrefsLine& line = prefs.lines[area.export_lines[n]];
    const bool receives = n + 1 == edits.size() && !added.empty();
    const auto removed = std::count(e.removed.begin(), e.removed.end(), true);
    if (removed == 0 && !receives) continue;
    std::vector<PrefsLine>& lines = out[area.export_lines[n]];
    // A line whose every word went, goes.
    if (receives || static_cast<std::size_t>(removed) < e.words.size())
      append_lines(prefs, lines, edited_lines(e, receives ? added : std::vector<ExportNode>{}), line);
  }
  if (edits.empty() && !added.empty()) {
    // A block without an EXPORT line gets one below its last line, indented
    // as its other area lines are.
    const PrefsLine& last = prefs.lines[area.last_line];
    std::string lead;
    if (area.last_line != area.line) lead = last.text.substr(0, skip_blanks_from(last.text, 0));
    lead += "EXPORT";
    ExportLineEdit fresh;
    fresh.text = lead;
    fresh.keyword_end = lead.size();
    fresh.end_bytes = last.end.size();
    std::vector<PrefsLine>& lines = out[area.last_line];
    lines = {last};
    append_lines(prefs, lines, edited_lines(fresh, added), last);
  }
}

}  // namespace

UpdatedPrefs update_crashmail_prefs(const CrashmailPrefs& prefs, const std::vector<AreaUpdate>& updates) {
  UpdatedPrefs result;
  // The last update of an area counts.
  std::map<std::size_t, const AreaUpdate*> by_area;
  for (const AreaUpdate& update : updates) by_area[update.area] = &update;
  Replacements replaced;
  for (const auto& [index, update] : by_area) {
    if (update->fate == AreaFate::remove) {
      remove_block(prefs, prefs.areas.at(index), replaced);
    } else {
      update_block(prefs, index, update->nodes, replaced, result.refused);
    }
  }
  for (std::size_t i = 0; i < prefs.lines.size(); ++i) {
    auto r = replaced.find(i);
    if (r == replaced.end()) {
      result.text.append(prefs.lines[i].text).append(prefs.lines[i].end);
    } else {
      for (const PrefsLine& line : r->second) result.text.append(line.text).append(line.end);
    }
  }
  return result;
}

}  // namespace tagmind

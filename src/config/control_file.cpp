#include "config/control_file.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/message_header.h"
#include "core/tag_checksum.h"
#include "platform/ascii.h"
#include "platform/find_file.h"
#include "platform/host.h"
#include "platform/path_text.h"

namespace tagmind {
namespace {

std::string_view skip_space(std::string_view text) { return text.substr(skip_space_from(text, 0)); }

// Splits off up to max_words words (runs of non-white characters), as
// scanf's "%s" reads them.
template <std::size_t N>
std::size_t split_words(std::string_view text, std::array<std::string_view, N>& words) {
  std::size_t count = 0;
  while (count < N) {
    text = skip_space(text);
    if (text.empty()) break;
    std::size_t end = 0;
    while (end < text.size() && !is_space(text[end])) ++end;
    words[count++] = text.substr(0, end);
    text.remove_prefix(end);
  }
  return count;
}

// The first word of an argument.
std::string first_word(std::string_view text) {
  std::array<std::string_view, 1> words;
  return split_words(text, words) == 1 ? std::string(words[0]) : std::string();
}

// "%d" as scanf reads it, into a signed 16-bit setting; false (the setting
// unchanged) when the text holds no number there or the number does not fit.
bool read_int16_setting(std::string_view text, std::int16_t& value) {
  std::size_t pos = skip_space_from(text, 0);
  std::optional<std::int16_t> read = read_int16(text, pos, Int16Range::reject);
  if (read) value = *read;
  return read.has_value();
}

constexpr std::size_t kMaxAliasLength = 19;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The words a switch keyword takes, in lower case.
constexpr std::string_view kOnWords[] = {"yes", "on", "true", "1"};
constexpr std::string_view kOffWords[] = {"no", "off", "false", "0"};

// The state of one reading of the control file.
class Reader {
 public:
  Reader(Run& run, ControlFileReading* checking) : run_(run), s_(run.settings), checking_(checking) {}

  ControlFileRead read() {
    const std::string name = s_.control_file_name;
    host::Outcome failure;
    std::optional<std::string> text = host::read_text_file(name, nullptr, nullptr, &failure);
    if (!text) {
      const std::string missing =
          format("Can't find the control file '%s'%s.\n", name.c_str(), failure.because().c_str());
      if (!checking_) fatal_console(run_, missing);
      run_.out() << missing;
      return ControlFileRead::cannot_read;
    }
    if (checking_ && text->starts_with(kByteOrderMark)) {
      // A run reads the mark as part of the first keyword and stops there.
      problem(1, Severity::error,
              "the file begins with a UTF-8 byte-order mark, which a run takes for part of the first keyword: "
              "save the file without it");
      text->erase(0, kByteOrderMark.size());
    }
    s_.aliases.assign(1, "tagmind");
    for (const std::string& raw : host::split_lines(*text)) {
      ++line_number_;
      read_line(raw);
    }
    finish();
    return ControlFileRead::read;
  }

 private:
  void read_line(std::string_view raw) {
    std::string_view view = skip_space_keep_newline(raw);
    if (view.empty() || view[0] == '\n' || view[0] == '\r' || view[0] == ';' || view[0] == '%') return;
    std::string line(view);
    // A '%' or ';' starts a comment that runs to the end of the line.
    if (std::size_t cut = line.find('%'); cut != std::string::npos) line.resize(cut);
    if (std::size_t cut = line.find(';'); cut != std::string::npos) line.resize(cut);
    written_ = line;

    // The SysOp's name keeps its letter case, and its trailing blanks when a
    // comment follows it.
    if (begins_with_ignoring_case(line, "sysop")) {
      if (checking_) note_keyword("sysop", KeywordValue::value, std::string_view(written_).substr(5));
      std::string_view name = skip_blanks(std::string_view(line).substr(5));
      if (!name.empty() && name.back() == '\n') name.remove_suffix(1);
      if (name.empty()) {
        keyword_text_ = "sysop";
        warn_missing_value();  // the name stays as it was
      } else {
        s_.sysop = std::string(name);
      }
      return;
    }

    lower_case(line);
    line_ = line;
    for (const KeywordEntry& entry : keywords()) {
      if (line_.compare(0, entry.text.size(), entry.text) == 0) {
        keyword_text_ = entry.text;
        const std::string_view arg = std::string_view(line_).substr(entry.text.size());
        if (checking_) note_keyword(entry.text, entry.value_kind(), written(arg));
        if (entry.on_switch) {
          s_.*entry.on_switch = read_switch_word(arg) != SwitchWord::off;
        } else if (entry.file_name) {
          if (std::string word = word_or_warn(written(arg)); !word.empty()) s_.*entry.file_name = word;
        } else {
          (this->*entry.handler)(arg);
        }
        return;
      }
    }
    if (checking_) {
      problem(line_number_, Severity::error, format("unknown keyword '%s'", first_word(written_).c_str()));
      return;
    }
    fatal_stop(run_,
               format("!Unknown control file command in line %d of '%s'", line_number_, s_.control_file_name.c_str()));
  }

  // White space at the start of a line is skipped, but a line that holds only
  // its line end still shows it.
  static std::string_view skip_space_keep_newline(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r' && is_space(text[i])) ++i;
    return text.substr(i);
  }

  NodeAddress address(std::string_view text, AddressKeyword keyword = AddressKeyword::other) {
    if (!checking_) return parse_config_address(run_, text, keyword, line_number_, line_);
    if (std::optional<NodeAddress> a = read_config_address(s_, text, keyword)) return *a;
    problem(line_number_, Severity::error,
            format("invalid or missing zone in '%s': 'address' needs zone:net/node, and so does every address on "
                   "the lines before it",
                   first_word(written(text)).c_str()));  // the address only: a password may follow it
    return NodeAddress{};
  }

  // The text of the line as written (letter case kept) that arg covers in
  // the lower-case line.
  std::string_view written(std::string_view arg) const {
    return std::string_view(written_).substr(static_cast<std::size_t>(arg.data() - line_.data()), arg.size());
  }

  static std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
  }

  // A checking read: records the keyword line, and what in it makes the
  // line act other than it reads.
  void note_keyword(std::string_view keyword, KeywordValue kind, std::string_view rest) {
    checking_->lines.push_back(ControlLine{line_number_, keyword, std::string(skip_space(trimmed(rest)))});
    if (!rest.empty() && !is_space(rest[0])) {
      // Only the letters that run on are shown: the value may be a password.
      std::string run_on = first_word(rest);
      if (!skip_space(trimmed(rest.substr(run_on.size()))).empty()) run_on += " ...";
      problem(line_number_, Severity::error,
              format("'%s' is read as the keyword '%.*s' followed by '%s': put a blank after the keyword, or "
                     "correct its spelling",
                     first_word(written_).c_str(), static_cast<int>(keyword.size()), keyword.data(), run_on.c_str()));
    } else if (kind == KeywordValue::on_off && read_switch_word(rest) == SwitchWord::other) {
      problem(line_number_, Severity::warning,
              format("'%.*s' is a switch: yes, on, true or 1 turn it on, no, off, false or 0 leave it off; '%s' is "
                     "neither, so the line acts as '%.*s' alone",
                     static_cast<int>(keyword.size()), keyword.data(), std::string(skip_space(trimmed(rest))).c_str(),
                     static_cast<int>(keyword.size()), keyword.data()));
    }
  }

  void problem(int line, Severity severity, std::string text) {
    checking_->problems.push_back(Problem{s_.control_file_name, line, severity, std::move(text)});
  }

  // A console text of a run; a warning of a checking read.
  void tell(const std::string& text) {
    if (!checking_) {
      run_.out() << text;
      return;
    }
    problem(line_number_, Severity::warning, std::string(trimmed(text)));
  }

  // A fatal stop of a run; an error of a checking read, which goes on.
  void stop(const std::string& text) {
    if (!checking_) fatal_stop(run_, text);
    warn(text);
  }

  // A path word: without its trailing backslash, capitalised.
  static std::string path(std::string word) {
    strip_trailing_backslash(word);
    capitalise_path(word);
    return word;
  }

  // A logged warning of a run; a problem of a checking read, without its
  // "!" mark and its "Warning: " or "Error: " word.
  void warn(const std::string& text) {
    if (!checking_) {
      write_log(run_, text);
      return;
    }
    std::string_view shown = std::string_view(text).substr(1);
    Severity severity = Severity::warning;
    if (shown.starts_with("Warning: ")) {
      shown.remove_prefix(9);
    } else if (shown.starts_with("Error: ")) {
      shown.remove_prefix(7);
      severity = Severity::error;
    }
    problem(line_number_, severity, std::string(trimmed(shown)));
  }

  // A keyword whose value is missing (or unreadable) sets nothing.
  void warn_missing_value() {
    warn(format("!Warning: Missing or invalid value for '%.*s' in line %d of '%s', line ignored.",
                static_cast<int>(keyword_text_.size()), keyword_text_.data(), line_number_,
                s_.control_file_name.c_str()));
  }

  // The word of the argument; empty (after the warning) when there is none.
  std::string word_or_warn(std::string_view arg) {
    std::string word = first_word(arg);
    if (word.empty()) warn_missing_value();
    return word;
  }

  // Adds the addresses of a node list to a table, from the last one of the
  // line to the first.
  void add_node_list(std::string_view arg, std::vector<NodeAddress>& table) {
    if (skip_space(arg).empty()) {
      warn_missing_value();
      return;
    }
    const std::vector<NodeAddress> nodes = parse_node_list(s_, arg);
    table.insert(table.end(), nodes.rbegin(), nodes.rend());
  }

  // One handler per keyword; arg is the text after the keyword.
  void on_address(std::string_view arg) {
    NodeAddress a = address(arg, AddressKeyword::address);
    if (s_.own_addresses.empty()) {
      s_.own_addresses.push_back(a);
    } else {
      s_.own_addresses[0] = a;
    }
    main_address_read_ = true;
  }

  void on_aka(std::string_view arg) {
    NodeAddress a = address(arg);
    if (s_.own_addresses.empty()) s_.own_addresses.emplace_back();  // slot 0 waits for `address`
    s_.own_addresses.push_back(a);
  }

  void on_pointnet(std::string_view arg) {
    if (!read_int16_setting(arg, s_.pointnet)) warn_missing_value();
  }

  void on_netmail(std::string_view arg) {
    std::string word = word_or_warn(arg);
    if (word.empty()) return;
    if (s_.scan_directories.empty()) {
      s_.scan_directories.push_back(path(word));
    } else {
      s_.scan_directories[0] = path(word);
    }
  }

  void on_scanpath(std::string_view arg) {
    std::string word = word_or_warn(arg);
    if (word.empty()) return;
    if (s_.scan_directories.empty()) s_.scan_directories.emplace_back();  // slot 0 waits for `netmail`
    s_.scan_directories.push_back(path(word));
  }

  // Files that Tagmind creates or replaces (the areas files with their
  // backups, the log, the que, the rescan list) keep the letter case in
  // which the line writes their names.
  void on_areasfile(std::string_view arg) {
    std::string word = word_or_warn(written(arg));
    if (word.empty()) return;
    if (s_.areas_files_from_command_line) return;  // -a names the areas files
    s_.areas_files.push_back(word);
  }

  void on_systemtype(std::string_view arg) {
    std::string_view value = skip_space(arg);
    char c = value.empty() ? '\0' : value[0];
    if (c == 'c') {
      s_.systemtype = SystemType::C;
    } else if (c == 'o') {
      s_.systemtype = SystemType::O;
    } else if (c == 'q') {
      s_.systemtype = value.size() > 1 && value[1] == 'm' ? SystemType::QM : SystemType::Q;
    }
  }

  // The keywords that the command line's -e, -k and -d set as well: a line
  // that says off sets nothing, so the option still holds.
  void on_newareasprocess(std::string_view arg) {
    if (read_switch_word(arg) != SwitchWord::off) s_.newareasprocess = !s_.newareasprocess;
  }

  void on_newareaspath(std::string_view arg) {
    std::string word = word_or_warn(arg);
    if (word.empty()) return;
    strip_trailing_backslash(word);
    word += '\\';
    capitalise_path(word);
    s_.newareaspath = word;
  }

  void on_newareasnodes(std::string_view arg) {
    std::string_view value = skip_space(arg);
    if (value.empty()) {
      warn_missing_value();
    } else {
      s_.newareasnodes = std::string(value);
    }
  }

  void on_newareanumber(std::string_view arg) {
    std::string word = word_or_warn(upper_cased(arg));
    if (!word.empty()) s_.newareanumber = word;
  }

  void on_newareascreate(std::string_view arg) {
    add_node_list(arg, s_.newareascreate);
  }

  void on_logfile(std::string_view arg) {
    std::string word = word_or_warn(written(arg));
    if (word.empty()) return;
    if (checking_) {  // a check writes nothing, not even a log line
      s_.logfile = word;
      return;
    }
    if (run_.log.is_open()) run_.log.file.close();
    if (run_.log.file.open(word, host::File::Mode::append, true)) {
      s_.logfile = word;
    } else {
      run_.out() << format("Unable to open log file '%s'%s.\n", host::shown_path(word).c_str(),
                           run_.log.file.outcome().because().c_str());
    }
  }

  void on_alias(std::string_view arg) {
    std::string word = word_or_warn(arg);
    if (word.empty()) return;
    if (word.size() > kMaxAliasLength) word.resize(kMaxAliasLength);
    s_.aliases.push_back(word);
  }

  void on_password(std::string_view arg) {
    NodeAddress a = address(arg);
    std::array<std::string_view, 3> words;
    std::size_t count = split_words(arg, words);
    if (count < 2) {
      warn(format("!Warning: Bad password format in line #%d of '%s'.", line_number_, s_.control_file_name.c_str()));
      return;
    }
    PasswordEntry entry;
    entry.address = a;
    entry.address.point = point_suffix(words[0]);  // kept with crashmail_prefs only (finish)
    entry.password = std::string(words[1]);
    entry.checksum = tag_checksum(entry.password);
    if (count == 3) read_int16_setting(words[2], entry.access_level);  // 0 unless a number is given
    entry.line = line_number_;
    s_.passwords.push_back(entry);
  }

  void on_protect(std::string_view arg) {
    std::array<std::string_view, 2> words;
    std::size_t count = split_words(arg, words);
    if (count == 0) {
      warn_missing_value();
      return;
    }
    ProtectEntry entry;
    entry.tag = std::string(words[0]);
    entry.checksum = tag_checksum(entry.tag);
    if (count == 2) read_int16_setting(words[1], entry.level);  // 0 unless a number is given
    s_.protects.push_back(entry);
  }

  void on_echo_list(std::string_view arg) {
    std::string word = word_or_warn(arg);
    if (!word.empty()) resolve_echo_list(word);
  }

  void on_killsent(std::string_view arg) {
    if (read_switch_word(arg) != SwitchWord::off) s_.killsent = kAttrKillSent;
  }

  void on_alertnode(std::string_view arg) { s_.alertnode = address(arg); }

  void on_notifyheader(std::string_view arg) {
    std::string word = word_or_warn(arg);
    if (!word.empty()) s_.notifyheader = word;
  }

  void on_notifyexclude(std::string_view arg) {
    add_node_list(arg, s_.notifyexclude);
  }

  void on_remotedeletion(std::string_view arg) {
    NodeAddress a = address(arg);
    std::array<std::string_view, 3> words;
    if (split_words(arg, words) < 3) {
      warn(format("!Warning: Bad format in line #%d of '%s'", line_number_, s_.control_file_name.c_str()));
      return;
    }
    s_.remote_deletions.push_back(RemoteDeletionEntry{a, std::string(words[1]), std::string(words[2])});
  }

  void on_debug(std::string_view arg) {
    if (read_switch_word(arg) != SwitchWord::off) ++s_.debug;
  }

  // Seconds, from 0 (do not wait) to a day.
  void on_locktimeout(std::string_view arg) {
    std::string word = first_word(arg);
    long seconds = -1;
    if (!word.empty() && word.size() <= 5 && std::all_of(word.begin(), word.end(), is_digit)) seconds = std::stol(word);
    if (seconds < 0 || seconds > 86400) {
      warn_missing_value();
      return;
    }
    s_.locktimeout = static_cast<int>(seconds);
  }

 public:
  // The keywords, in the order in which a line is compared with them; a line
  // matches the first keyword it begins with, so `remotedeletionnotify` comes
  // before `remotedeletion`. A keyword is either a switch that the line turns
  // on, or has a handler of its own; a handler that takes no value says so.
  struct KeywordEntry {
    std::string_view text;
    void (Reader::*handler)(std::string_view arg);
    bool Settings::*on_switch;
    KeywordValue value = KeywordValue::value;
    // A file or directory name, kept as written (letter case too: a file the
    // run creates gets that name), when neither of the above is set.
    std::string Settings::*file_name = nullptr;
    KeywordValue value_kind() const { return on_switch ? KeywordValue::on_off : value; }
  };
  static std::span<const KeywordEntry> keywords() {
    static constexpr KeywordEntry kKeywords[] = {
        {"address", &Reader::on_address, nullptr},
        {"aka", &Reader::on_aka, nullptr},
        {"pointnet", &Reader::on_pointnet, nullptr},
        {"netmail", &Reader::on_netmail, nullptr},
        {"scanpath", &Reader::on_scanpath, nullptr},
        {"areasfile", &Reader::on_areasfile, nullptr},
        {"systemtype", &Reader::on_systemtype, nullptr},
        {"newareasprocess", &Reader::on_newareasprocess, nullptr, KeywordValue::on_off},
        {"newareaspath", &Reader::on_newareaspath, nullptr},
        {"newareasnodes", &Reader::on_newareasnodes, nullptr},
        {"newareanumber", &Reader::on_newareanumber, nullptr},
        {"newareascreate", &Reader::on_newareascreate, nullptr},
        {"logfile", &Reader::on_logfile, nullptr},
        {"alias", &Reader::on_alias, nullptr},
        {"password", &Reader::on_password, nullptr},
        {"protect", &Reader::on_protect, nullptr},
        {"echo_list", &Reader::on_echo_list, nullptr},
        {"norescan", nullptr, &Settings::norescan},
        {"noquery", nullptr, &Settings::noquery},
        {"showfeeds", nullptr, &Settings::showfeeds},
        {"saveprocessedmsgs", nullptr, &Settings::saveprocessedmsgs},
        {"killsent", &Reader::on_killsent, nullptr, KeywordValue::on_off},
        {"shortform", nullptr, &Settings::shortform},
        {"longform", nullptr, &Settings::longform},
        {"alertnode", &Reader::on_alertnode, nullptr},
        {"sortnodes", nullptr, &Settings::sortnodes},
        {"logallchanges", nullptr, &Settings::logallchanges},
        {"notifyheader", &Reader::on_notifyheader, nullptr},
        {"notifyexclude", &Reader::on_notifyexclude, nullptr},
        {"notifywithecholist", nullptr, &Settings::notifywithecholist},
        {"quickbbsrescanlist", nullptr, nullptr, KeywordValue::value, &Settings::quickbbsrescanlist},
        {"remotedeletionnotify", nullptr, &Settings::remotedeletionnotify},
        {"remotedeletion", &Reader::on_remotedeletion, nullptr},
        {"forward_que", nullptr, nullptr, KeywordValue::value, &Settings::forward_que},
        {"forward_list", &Reader::on_forward_list, nullptr},
        {"debug", &Reader::on_debug, nullptr, KeywordValue::on_off},
        {"lockfile", nullptr, nullptr, KeywordValue::value, &Settings::lockfile},
        {"locktimeout", &Reader::on_locktimeout, nullptr},
        {"nomsgid", nullptr, &Settings::nomsgid},
        {"helpfile", nullptr, nullptr, KeywordValue::value, &Settings::helpfile},
        {"pwdchange", nullptr, &Settings::pwdchange},
        {"crashmail_prefs", nullptr, nullptr, KeywordValue::value, &Settings::crashmail_prefs},
        {"crashmail_program", nullptr, nullptr, KeywordValue::value, &Settings::crashmail_program},
        {"statedir", nullptr, nullptr, KeywordValue::value, &Settings::statedir},
    };
    return kKeywords;
  }

 private:
  void on_forward_list(std::string_view arg) {
    // The four fields, then the optional "robot <name>" and "plus".
    std::array<std::string_view, 8> words;
    std::size_t count = split_words(arg, words);
    if (count < 4) {
      warn(format("!Warning: Invalid format in line %d", line_number_));
      return;
    }
    ForwardList list;
    std::string_view type = words[1];
    switch (type[0]) {
      case 't':
        list.type = SystemType::Text;
        break;
      case 'c':
        list.type = SystemType::C;
        break;
      case 'o':
        list.type = SystemType::O;
        break;
      case 'q':
        list.type = type.size() > 1 && type[1] == 'u' ? SystemType::Q : SystemType::QM;
        break;
      default:
        warn(format("!Warning: Invalid system type in line %d, defauting to 'Text'", line_number_));
        list.type = SystemType::Text;
        break;
    }
    list.uplink = address(words[2]);
    list.file_name = std::string(words[0]);
    list.password = std::string(words[3]);
    read_uplink_robot(std::span(words).subspan(4, count - 4), list);
    s_.forward_lists.push_back(std::move(list));
  }

  // The optional fields of a forward_list line: "robot <name>" names the
  // uplink's area manager (the to-name of the auto-requests, at most 35
  // characters), "plus" asks for "+TAG" lines. Any other word draws a
  // warning and is ignored, as words after the password always were.
  void read_uplink_robot(std::span<const std::string_view> fields, ForwardList& list) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i] == "plus") {
        list.plus = true;
      } else if (fields[i] == "robot" && i + 1 < fields.size()) {
        std::string_view name = fields[++i];
        if (name.size() < kNameField) {
          list.robot = std::string(written(name));
        } else {
          warn(format("!Warning: Robot name too long in line %d, ignored", line_number_));
        }
      } else {
        warn(format("!Warning: Invalid forward list field '%s' in line %d, ignored", std::string(fields[i]).c_str(),
                    line_number_));
      }
    }
  }

  // The echo list file may be named with wildcards: the setting becomes the
  // first file that matches, in the directory that the word names.
  void resolve_echo_list(const std::string& word) {
    FindResult found;
    if (!find_first_file(word, kFindArchive, found)) {
      tell(format("Can't find a match for the 'Echo_list' file '%s'.\n", word.c_str()));
      return;
    }
    std::size_t cut = word.find_last_of("\\:/");
    std::string result = cut == std::string::npos ? std::string() : word.substr(0, cut + 1);
    result += found.name;
    capitalise_path(result);
    s_.echo_list = result;
  }

  // The point written after an address ("1:100/7.3"); 0 for none.
  static std::int16_t point_suffix(std::string_view word) {
    const std::size_t dot = word.find('.');
    if (dot == std::string_view::npos) return 0;
    std::size_t pos = dot + 1;
    std::optional<std::int16_t> point = read_int16(word, pos, Int16Range::reject, Sign::none);
    return point && pos == word.size() ? *point : 0;
  }

  void finish() {
    line_number_ = 0;  // what follows concerns the whole file
    if (s_.crashmail_prefs.empty()) {
      // On the areas files a point's password line is its boss's: their
      // node lists hold no points.
      for (PasswordEntry& entry : s_.passwords) entry.address.point = 0;
    } else {
      // crashmail's points are links of their own: a password line of a
      // point is that point's (its address keeps the point). crashmail's
      // configuration is the one area database: the run reads, locks and
      // replaces it where it would the areas files, whatever `areasfile` or
      // -a named. Its table lines are put together in the layout of system
      // type C.
      s_.areas_files.assign(1, s_.crashmail_prefs);
      s_.systemtype = SystemType::C;
    }
    if (s_.areas_files.empty()) s_.areas_files.push_back("Areas.Bbs");
    // AKAs without an `address` line leave the main address unset: that is
    // the missing matrix address too.
    if (!main_address_read_) stop("!Error: No matrix address");
    // `scanpath` lines without a `netmail` line leave the netmail directory,
    // where every message is written, unset.
    if (s_.scan_directories.empty() || s_.scan_directories[0].empty()) stop("!Error: No scan path specified");
    // With crashmail_prefs the AREAFIXINFO passwords count too (CHECK looks
    // at both).
    if (s_.passwords.empty() && s_.crashmail_prefs.empty()) warn("!Warning: No user passwords specifed");
    if (s_.shortform && s_.longform) warn("!Warning: Longform overrides shortform");
    if (!s_.newareanumber) {
      if (s_.systemtype == SystemType::O) s_.newareanumber = "99";
      if (s_.systemtype == SystemType::Q) s_.newareanumber = "P";
    }
  }

  Run& run_;
  Settings& s_;
  ControlFileReading* const checking_;  // set for a checking read (tagmind CHECK)
  int line_number_ = 0;
  std::string written_;            // the line being read as written, without its comment
  std::string line_;               // the same, lower case
  std::string_view keyword_text_;  // its keyword
  bool main_address_read_ = false;
};

}  // namespace

ControlFileRead read_control_file(Run& run, ControlFileReading* checking) { return Reader(run, checking).read(); }

SwitchWord read_switch_word(std::string_view arg) {
  const std::string word = lower_cased(first_word(arg));
  if (word.empty() || std::find(std::begin(kOnWords), std::end(kOnWords), word) != std::end(kOnWords))
    return SwitchWord::on;
  if (std::find(std::begin(kOffWords), std::end(kOffWords), word) != std::end(kOffWords)) return SwitchWord::off;
  return SwitchWord::other;
}

std::vector<ControlKeyword> control_file_keywords() {
  std::vector<ControlKeyword> keywords{{"sysop", KeywordValue::value}};  // read before the table
  for (const Reader::KeywordEntry& entry : Reader::keywords()) keywords.push_back({entry.text, entry.value_kind()});
  return keywords;
}

}  // namespace tagmind

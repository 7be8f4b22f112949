/*
 * Turns the value a command came to into words through one table: texts_of gives the reply text, a
 * flag for replies that can be extended, and the words of a log line. result_text appends the
 * outcome's suffixes to the reply, and log_area_result sets the log words of the same entry
 * between a node address and a tag. No state is kept between calls.
 */
#include "reports/command_result.h"

#include "core/log.h"

namespace tagmind {
namespace {

// The views point at string literals, which outlive texts_of; a text built at run time would
// dangle here.
struct ResultTexts {
  std::string_view reply;  // the result text; base texts take a rescan suffix and the closing "."
  // A text that already ends in "." must leave this false, or result_text would close it twice.
  bool base = false;
  // A text here ends in a blank, because the tag is put straight after it.
  std::string_view log;  // the log line's words between the node and the tag; empty: no log line
  // Only area_not_found sets this, as its sentence goes on past the tag; the leading blank belongs
  // to the text.
  std::string_view after_tag = {};
};

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// result added without its texts.
ResultTexts texts_of(CommandResult result) {
  switch (result) {
    case CommandResult::added:
      return {"Added area", true, "added to "};
    case CommandResult::already_active:
      return {"Already active", true, "already active in "};
    case CommandResult::not_active:
      return {"Not active", true, "not active in "};
    case CommandResult::deleted:
      return {"Deleted", true, "deleted from "};
    case CommandResult::area_not_found:
      return {"Area not found.", false, "area ", " not found"};
    case CommandResult::protected_area:
      return {"Protected, cannot access.", false, "tried to access protected area "};
    case CommandResult::forwarded:
      return {"Request forwarded.", false, {}};
    case CommandResult::forwarded_today:
      return {"Request already forwarded today.", false, {}};
    case CommandResult::mandatory_area:
      return {"Mandatory area, cannot unsubscribe.", false, "tried to leave mandatory area "};
    case CommandResult::not_configured:
      return {"Not configured in the tosser, ask the SysOp.", false,
              "has no NODE line in crashmail's configuration, not added to "};
    case CommandResult::no_area_matches:
      return {"No area matches.", false, "no area matches "};
    case CommandResult::rescanned:
      return {"Rescanned.", false, "rescanned "};
    case CommandResult::rescan_asked:
      return {"Rescan requested.", false, "asked for a rescan of "};
    case CommandResult::not_rescanned:
      return {"Not rescanned", true, "rescan not made in "};
    case CommandResult::list_sent:
      return {"List sent.", false, {}};
    case CommandResult::areas_listed_below:
      return {"Your active areas are listed below.", false, {}};
    case CommandResult::help_sent:
      return {"Help sent.", false, {}};
    case CommandResult::no_help:
      return {"No help available.", false, {}};
    case CommandResult::rescan_on:
      return {"Rescan on.", false, {}};
    case CommandResult::not_available:
      return {"Not available on this system.", false, {}};
    case CommandResult::unknown_command:
      return {"Unknown command.", false, {}};
    case CommandResult::paused:
      return {"Paused.", false, {}};
    case CommandResult::already_paused:
      return {"Already paused.", false, {}};
    case CommandResult::resumed:
      return {"Resumed.", false, {}};
    case CommandResult::not_paused:
      return {"Not paused.", false, {}};
    case CommandResult::info_sent:
      return {"Info sent.", false, {}};
    case CommandResult::password_changed:
      return {"Password changed.", false, {}};
    case CommandResult::password_changes_not_allowed:
      return {"Password changes are not allowed here.", false, {}};
    case CommandResult::password_malformed:
      return {"Password not changed: 1 to 8 characters, no blanks or control characters.", false, {}};
    case CommandResult::password_unusable:
      return {"Password not changed: no ';' or '%' (they begin a comment in the control file).", false, {}};
    case CommandResult::password_not_changed:
      return {"Password not changed; the SysOp has been told why.", false, {}};
    case CommandResult::deleted_and_notified:
      return {"Deleted and notified.", false, {}};
  }
  // Reached only by a value outside the enumerators; without it the function would run off its
  // end.
  return {"Unknown command.", false, {}};
}

// Each suffix brings its own leading blank or comma, so the caller can append it to a base text
// without a separator.
std::string_view rescan_suffix(RescanResult rescan) {
  switch (rescan) {
    case RescanResult::none:
      break;
    case RescanResult::rescanned:
      return " and rescanned";
    case RescanResult::requested:
      return ", rescan requested";
    case RescanResult::passthrough:
      return " (passthrough, can't rescan)";
    case RescanResult::paused:
      return " (paused)";
  }
  return {};
}

}  // namespace

// The order of the suffixes is fixed: read-only, rescan, the closing dot, then the pause. So
// not_rescanned with passthrough gives "Not rescanned (passthrough, can't rescan).", while
// read_only and rescan are ignored for a result whose text isn't a base text.
std::string result_text(CommandOutcome outcome) {
  const ResultTexts texts = texts_of(outcome.result);
  std::string text(texts.reply);
  if (texts.base) {
    if (outcome.read_only) text += " (read-only)";
    text += rescan_suffix(outcome.rescan);
    text += '.';
  }
  // Comes after the dot and applies to every result: added with this flag reads "Added area.
  // (paused)", whereas RescanResult::paused gives "Added area (paused)."
  if (outcome.paused) text += " (paused)";
  return text;
}

void log_area_result(Run& run, const NodeAddress& node, std::string_view tag, CommandResult result) {
  const ResultTexts texts = texts_of(result);
  if (texts.log.empty()) return;
  // Held in a named value so that the characters behind who.c_str() live until write_log has
  // returned.
  const AddressText who = address_text(node);
  write_log(run, {":", who.c_str(), " ", texts.log, tag, texts.after_tag});
}

}  // namespace tagmind

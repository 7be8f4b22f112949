// The active areas of a node and the query listing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/message_header.h"
#include "core/run.h"
#include "netmail/message_file.h"

namespace tagmind {

// Whether node receives the area of line i: its node list holds it, or the
// node is paused and the area is among those it gets back.
bool receives_area(Run& run, std::size_t i, const NodeAddress& node);

// Appends "  TAG\r\n" (or "* TAG\r\n" for the feed with `showfeeds`) for every
// area that node receives (receives_area); an area that gets it no echomail
// while it is paused is marked "  TAG (paused)". With to_text false also
// prints each line on the console. Returns the number of areas.
int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text);

// "                  Active areas on %d:%d/%d\r\n\r\n": the heading of an
// active-areas list, naming this system.
std::string active_areas_heading(const NodeAddress& system);

// "\r\nTotal found: %d\r\n" after an active-areas list, and with `showfeeds`
// the note on the feed mark; for a paused node the note on the pause.
std::string active_areas_total(const Settings& settings, int count, bool paused = false);

// The note under the listings of a paused node, each line ended by
// line_end.
std::string paused_note(std::string_view line_end);

// The tags a listing is limited to: those that match one of the masks
// (patterns as the area commands write them, without regard to case);
// every tag when there is no mask.
struct TagMasks {
  std::vector<std::string> masks;
  bool admits(std::string_view tag) const;
};

// Where query_request puts the listing.
enum class QueryOutput {
  message,              // a message only (the Q option of a request)
  message_and_console,  // QUERY with -m
  console,              // QUERY without -m
};

// The areas a node may request: every area not protected above
// access_level and, with `crashmail_prefs`, in one of the node's groups
// (crashmail_grants) (that masks admit), those it receives marked "*" (and
// "(paused)" where it is paused). The node listed is the route's addressee,
// the system named in the title its origin; a message is written with
// header (and the route's kludge lines).
void query_request(Run& run, const MessageHeader& header, const MessageRoute& route, std::int16_t access_level,
                   QueryOutput output, const TagMasks& masks = {});

// A listing in the query reply's layout: the title, two empty lines, the
// lines ("  TAG\r\n" each) and the totals.
std::string listing_text(std::string_view title, std::string_view lines, std::string_view totals);

// The text of the %UNLINKED listing: the areas the route's addressee may
// request (as query_request lists them) and does not receive, in the
// query reply's layout, titled "      Unlinked areas available to %s on %s:"
// (the node, this system's origin) and closed by "Total unlinked: %d".
std::string unlinked_areas_text(Run& run, const MessageRoute& route, std::int16_t access_level,
                                const TagMasks& masks = {});

// The text of the listing of a node's areas that %QUERY with masks asks for:
// the areas it receives that masks admit, in the query reply's layout,
// titled "      Linked areas of %s on %s:" and closed by "Total linked: %d"
// (and the note of a paused node).
std::string linked_areas_text(Run& run, const MessageRoute& route, const TagMasks& masks);

}  // namespace tagmind

/*
 * Builds the area listings sent to nodes or shown on the console. list_active_areas starts from
 * the lines the area table gives for a node and merges in the areas kept during a pause; the
 * query, linked and unlinked listings instead share one walk over the whole table,
 * for_each_listed_area, and differ in what their callbacks keep. Both ways take their pause marks
 * from paused_areas. Message text ends its lines with "\r\n", console output with "\n".
 */
#include "reports/listings.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>

#include "areas/area_table.h"
#include "areas/crashmail_areas.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "areas/link_pause.h"
#include "core/tag_checksum.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/find_file.h"
#include "platform/host.h"

namespace tagmind {

// The area's own node list is asked first. A node missing there still counts as receiving the area
// when its pause record keeps the tag, so pausing doesn't make an area look unsubscribed. The
// index must be one of the table's lines.
bool receives_area(Run& run, std::size_t i, const NodeAddress& node) {
  if (find_node_in_list(run.areas->lists(run.settings, i).nodes, node)) return true;
  const PausedLink* kept = kept_areas(run, node);
  return kept != nullptr && (*run.areas)[i].describes_area() && kept->keeps((*run.areas)[i].tag);
}

namespace {

// How a listing marks the areas of a paused node: every area (crashmail's
// PASSIVE), or the areas kept for its return (the lines given).
struct PausedAreas {
  // Set only for a crashmail table; kept_lines then stays empty.
  bool all = false;
  // Table indexes; the order is needed by the binary search in marks and by the set_union in
  // list_active_areas.
  std::vector<std::size_t> kept_lines;  // sorted
  bool marks(std::size_t i) const {
    return all || std::binary_search(kept_lines.begin(), kept_lines.end(), i);
  }
};

// With crashmail the pause covers the node as a whole, so one flag is enough. Otherwise the kept
// tags are looked up in the present table, and a tag that find_area doesn't find is dropped. A
// node that isn't paused gets an empty result that marks nothing.
PausedAreas paused_areas(Run& run, const NodeAddress& node) {
  PausedAreas paused;
  if (run.areas->crashmail()) {
    paused.all = is_paused(run, node);
  } else if (const PausedLink* kept = kept_areas(run, node)) {
    for (const std::string& tag : kept->tags)
      if (std::optional<std::size_t> i = run.areas->find_area(tag)) paused.kept_lines.push_back(*i);
    // Sorting has to come before unique, which only removes neighbours: 7, 3, 7 becomes 3, 7, 7
    // and then 3, 7. A duplicate left in would make set_union list the area twice.
    std::sort(paused.kept_lines.begin(), paused.kept_lines.end());
    paused.kept_lines.erase(std::unique(paused.kept_lines.begin(), paused.kept_lines.end()), paused.kept_lines.end());
  }
  return paused;
}

}  // namespace

// Appends to text without clearing it and returns the number of areas added. With to_text false
// the same lines also go to the console; text is filled either way.
int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text) {
  int count = 0;
  const bool mark_feeds = run.settings.showfeeds;
  std::vector<std::size_t> lines = run.areas->lines_listing(run.settings, node);
  const PausedAreas paused = paused_areas(run, node);
  if (!paused.kept_lines.empty()) {
    std::vector<std::size_t> all;
    // Both inputs must be in ascending order, including what lines_listing returns. An index in
    // both comes out once: 3, 5 merged with 3, 7 gives 3, 5, 7, so kept areas appear in table
    // order.
    std::set_union(lines.begin(), lines.end(), paused.kept_lines.begin(), paused.kept_lines.end(),
                   std::back_inserter(all));
    lines = std::move(all);
  }
  for (std::size_t i : lines) {
    const AreaLine& area = (*run.areas)[i];
    // Such a line is neither shown nor counted.
    if (!area.describes_area()) continue;
    // The tag with its leading mark: '*' for the feed with `showfeeds`.
    const std::size_t start = text.size();
    // Both marks are two characters wide, which keeps the tags aligned.
    text += mark_feeds && run.areas->listed_first(run.settings, i, node) ? "* " : "  ";
    text += run.areas->tag_on_line(run.settings, i);
    if (paused.marks(i)) text += " (paused)";
    if (!to_text) {
      // The checksum column goes to the console only, as a signed 16-bit number: 65535 shows as
      // -1.
      if (run.settings.debug != 0)
        run.out() << format("%-6d ", static_cast<int>(static_cast<std::int16_t>(area.checksum)));
      // Prints just the part added for this area, before the message's "\r\n" is appended, so the
      // console gets a bare "\n".
      run.out() << std::string_view(text).substr(start) << "\n";
    }
    text += "\r\n";
    ++count;
  }
  return count;
}

std::string active_areas_heading(const NodeAddress& system) {
  return format("                  Active areas on %s\r\n\r\n", address_text(system).c_str());
}

// The note on '*' hangs on the same setting that makes list_active_areas write the mark. The
// caller passes in both the count and the pause state.
std::string active_areas_total(const Settings& settings, int count, bool paused) {
  std::string text = format("\r\nTotal found: %d\r\n", count);
  if (settings.showfeeds) text += "Note, a '*' indicates you're the feed on the echo.\r\n";
  if (paused) text += paused_note("\r\n");
  return text;
}

// The caller chooses the line end, since the same sentence goes into messages and to the console.
std::string paused_note(std::string_view line_end) {
  std::string note = "Paused: the areas marked (paused) get no echomail until %RESUME.";
  note += line_end;
  return note;
}

// An empty set of masks admits every tag; otherwise one matching mask is enough.
bool TagMasks::admits(std::string_view tag) const {
  return masks.empty() ||
         std::any_of(masks.begin(), masks.end(), [&](const std::string& mask) { return wildcard_match(mask, tag); });
}

namespace {

// One area of a listing.
struct ListedArea {
  std::string tag;       // as the line writes it
  bool active = false;   // the node receives it
  bool paused = false;   // and gets no echomail from it while paused
};

// Calls visit(area) for every area that masks admit and that node receives
// (active) or may request (not protected above access_level, and in one of
// its crashmail groups), in table order.
void for_each_listed_area(Run& run, const NodeAddress& node, std::int16_t access_level, const TagMasks& masks,
                          const std::function<void(const ListedArea& area)>& visit) {
  // Worked out once before the loop, as it doesn't depend on the area.
  const PausedAreas paused = paused_areas(run, node);
  for (std::size_t i = 0; i < run.areas->size(); ++i) {
    const AreaLine& area = (*run.areas)[i];
    // The masks are matched against the area's tag, not against the tag_on_line text that is
    // shown.
    if (!area.describes_area() || !masks.admits(area.tag)) continue;
    ListedArea listed{std::string(run.areas->tag_on_line(run.settings, i))};
    // A received area is visited without the access and group checks, so a node still sees what it
    // is subscribed to even where it could not request it now.
    if (receives_area(run, i, node)) {
      listed.active = true;
      listed.paused = paused.marks(i);
      visit(listed);
    } else if (!is_protected_above(run.settings, area.tag, area.checksum, access_level) &&
               crashmail_grants(*run.areas, i, node)) {
      visit(listed);
    }
  }
}

}  // namespace

// The title is followed by two blank lines. Nothing is put between lines and totals, so totals
// must bring its own leading blank line.
std::string listing_text(std::string_view title, std::string_view lines, std::string_view totals) {
  std::string text(title);
  text += "\r\n\r\n\r\n";
  text += lines;
  text += totals;
  return text;
}

// The message is created before anything is listed, so a failed create reaches fatal_stop ahead of
// any console output. The console gets each area during the walk, while the message is written in
// one piece afterwards, when the totals are known.
void query_request(Run& run, const MessageHeader& header, const MessageRoute& route, std::int16_t access_level,
                   QueryOutput output, const TagMasks& masks) {
  const NodeAddress& listed = route.addressee;
  const bool to_message = output != QueryOutput::console;
  const bool to_console = output != QueryOutput::message;

  OutgoingMessage message;
  if (to_message) {
    if (!message.create_netmail(run, header, route))
      fatal_stop(run, "!Warning: Open failed for output message" + message.failure().because());
  }

  std::string title =
      format("      Areas available to %s on %s:", address_text(listed).c_str(), address_text(route.origin).c_str());
  if (to_console) run.out() << title << "\n\n\n";

  std::string lines;
  int available = 0;
  int active = 0;
  for_each_listed_area(run, listed, access_level, masks, [&](const ListedArea& area) {
    const char* mark = area.active ? "* " : "  ";
    const char* pause = area.paused ? " (paused)" : "";
    lines += mark + area.tag + pause + "\r\n";
    if (to_console) run.out() << mark << area.tag << pause << "\n";
    active += area.active ? 1 : 0;
    ++available;
  });

  // Asked for the node itself, so the pause note appears even when the masks leave no paused area
  // in the listing.
  const bool paused = is_paused(run, listed);
  if (to_message) {
    message.write(listing_text(title, lines,
                               format("\r\nTotal available: %d  Total active: %d\r\n"
                                      "Note: a '*' indicates you're already active for the echo.\r\n",
                                      available, active) +
                                   (paused ? paused_note("\r\n") : std::string())));
    message.finish(run, OnWriteFailure::stop);
  }
  if (to_console) {
    run.out() << format("\nTotal available: %d  Total active: %d\nNote: a '*' indicates %s is already active for the "
                        "echo.\n",
                        available, active, address_text(listed).c_str())
              << (paused ? paused_note("\n") : std::string()) << "\n";
  }
}

// Active areas are skipped in the callback, so what remains is what the node may request at
// access_level and doesn't receive yet.
std::string unlinked_areas_text(Run& run, const MessageRoute& route, std::int16_t access_level,
                                const TagMasks& masks) {
  std::string lines;
  int count = 0;
  for_each_listed_area(run, route.addressee, access_level, masks, [&](const ListedArea& area) {
    if (area.active) return;
    lines += "  " + area.tag + "\r\n";
    ++count;
  });
  return listing_text(format("      Unlinked areas available to %s on %s:", address_text(route.addressee).c_str(),
                             address_text(route.origin).c_str()),
                      lines, format("\r\nTotal unlinked: %d\r\n", count));
}

std::string linked_areas_text(Run& run, const MessageRoute& route, const TagMasks& masks) {
  std::string lines;
  int count = 0;
  // The access level of 0 has no effect here: it only decides about areas the node doesn't
  // receive, and the callback drops those.
  for_each_listed_area(run, route.addressee, 0, masks, [&](const ListedArea& area) {
    if (!area.active) return;
    lines += "  " + area.tag + (area.paused ? " (paused)" : "") + "\r\n";
    ++count;
  });
  std::string totals = format("\r\nTotal linked: %d\r\n", count);
  // The note depends on the node's pause, not on the count, so it can follow "Total linked: 0".
  if (is_paused(run, route.addressee)) totals += paused_note("\r\n");
  return listing_text(format("      Linked areas of %s on %s:", address_text(route.addressee).c_str(),
                             address_text(route.origin).c_str()),
                      lines, totals);
}

}  // namespace tagmind

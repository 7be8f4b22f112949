#include "reports/listings.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string_view>

#include "areas/area_table.h"
#include "areas/node_list.h"
#include "config/node_address.h"
#include "core/fatal.h"
#include "core/log.h"
#include "core/tag_checksum.h"
#include "netmail/message_file.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {

int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text) {
  int count = 0;
  const bool mark_feeds = run.settings.showfeeds;
  for (std::size_t i : run.areas->lines_listing(run.settings, node)) {
    const AreaLine& area = (*run.areas)[i];
    if (!area.describes_area()) continue;
    // The tag with its leading mark: '*' for the feed with `showfeeds`.
    const std::size_t start = text.size();
    text += mark_feeds && run.areas->listed_first(run.settings, i, node) ? "* " : "  ";
    text += run.areas->tag_on_line(run.settings, i);
    if (!to_text) {
      if (run.settings.debug != 0)
        run.out() << format("%-6d ", static_cast<int>(static_cast<std::int16_t>(area.checksum)));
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

std::string active_areas_total(const Run& run, int count) {
  std::string text = format("\r\nTotal found: %d\r\n", count);
  if (run.settings.showfeeds) text += "Note, a '*' indicates you're the feed on the echo.\r\n";
  return text;
}

namespace {

// Calls visit(tag, active) for every area that node receives (active) or may
// request (not protected above access_level), in table order.
void for_each_listed_area(Run& run, const NodeAddress& node, std::int16_t access_level,
                          const std::function<void(const std::string& tag, bool active)>& visit) {
  for (std::size_t i = 0; i < run.areas->size(); ++i) {
    const AreaLine& area = (*run.areas)[i];
    if (!area.describes_area()) continue;
    const std::string tag(run.areas->tag_on_line(run.settings, i));
    if (find_node_in_list(run.areas->lists(run.settings, i).nodes, node)) {
      visit(tag, true);
    } else if (!is_protected_above(run.settings, area.tag, area.checksum, access_level)) {
      visit(tag, false);
    }
  }
}

}  // namespace

std::string listing_text(std::string_view title, std::string_view lines, std::string_view totals) {
  std::string text(title);
  text += "\r\n\r\n\r\n";
  text += lines;
  text += totals;
  return text;
}

void query_request(Run& run, const MessageHeader& header, const MessageRoute& route, std::int16_t access_level,
                   QueryOutput output) {
  const NodeAddress& listed = route.addressee;
  const bool to_message = output != QueryOutput::console;
  const bool to_console = output != QueryOutput::message;

  OutgoingMessage message;
  if (to_message) {
    if (!message.create_netmail(run, header, route)) fatal_stop(run, "!Warning: Open failed for output message");
  }

  std::string title =
      format("      Areas available to %s on %s:", address_text(listed).c_str(), address_text(route.origin).c_str());
  if (to_console) run.out() << title << "\n\n\n";

  std::string lines;
  int available = 0;
  int active = 0;
  for_each_listed_area(run, listed, access_level, [&](const std::string& tag, bool is_active) {
    const char* mark = is_active ? "* " : "  ";
    lines += mark + tag + "\r\n";
    if (to_console) run.out() << mark << tag << "\n";
    active += is_active ? 1 : 0;
    ++available;
  });

  if (to_message) {
    message.write(listing_text(title, lines,
                               format("\r\nTotal available: %d  Total active: %d\r\n"
                                      "Note: a '*' indicates you're already active for the echo.\r\n",
                                      available, active)));
    message.finish(run, OnWriteFailure::stop);
  }
  if (to_console) {
    run.out() << format(
        "\nTotal available: %d  Total active: %d\nNote: a '*' indicates %s is already active for the echo.\n\n",
        available, active, address_text(listed).c_str());
  }
}

std::string unlinked_areas_text(Run& run, const MessageRoute& route, std::int16_t access_level) {
  std::string lines;
  int count = 0;
  for_each_listed_area(run, route.addressee, access_level, [&](const std::string& tag, bool is_active) {
    if (is_active) return;
    lines += "  " + tag + "\r\n";
    ++count;
  });
  return listing_text(format("      Unlinked areas available to %s on %s:", address_text(route.addressee).c_str(),
                             address_text(route.origin).c_str()),
                      lines, format("\r\nTotal unlinked: %d\r\n", count));
}

}  // namespace tagmind

// The active areas of a node and the query listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/message_header.h"
#include "core/run.h"

namespace tagmind {

// Appends "  TAG\r\n" (or "* TAG\r\n" for the feed with `showfeeds`) for every
// area that lists node; with to_text false also prints each line on the
// console. Returns the number of areas.
int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text);

// "                  Active areas on %d:%d/%d\r\n\r\n": the heading of an
// active-areas list, naming this system.
std::string active_areas_heading(const NodeAddress& system);

// "\r\nTotal found: %d\r\n" after an active-areas list, and with `showfeeds`
// the note on the feed mark.
std::string active_areas_total(const Run& run, int count);

// Where query_request puts the listing.
enum class QueryOutput {
  message,              // a message only (the Q option of a request)
  message_and_console,  // QUERY with -m
  console,              // QUERY without -m
};

// The areas a node may request: every area not protected above
// access_level, those it receives marked "*". The node listed is the
// requester's zone with the header's destination net and node; a message is
// written with header.
void query_request(Run& run, const MessageHeader& header, std::int16_t access_level, QueryOutput output);

}  // namespace tagmind

// The active areas of a node and the query listing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/run.h"

namespace tagmind {

// The words of the area's node list as packed addresses (kNoAddress for a
// word that names no address), read from its text unless area.listed holds
// them already.
const std::vector<std::uint64_t>& listed_addresses(const Run& run, AreaLine& area);

// Appends "  TAG\r\n" (or "* TAG\r\n" for the feed with `showfeeds`) for every
// area that lists node; with to_text false also prints each line on the
// console. Returns the number of areas.
int list_active_areas(Run& run, std::string& text, const NodeAddress& node, bool to_text);

// The areas node may request. Mode 0: a message only; 1: a message and the
// console; 2: the console only. The node listed is the current requester's
// zone with the reply header's destination net and node; the message is
// written with run.reply_header.
void query_request(Run& run, std::int16_t access_level, int mode);

}  // namespace tagmind

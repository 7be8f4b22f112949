// The que file of areas requested from uplinks.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "config/node_address.h"
#include "core/run.h"

namespace tagmind {

// A comment or blank line of the que file.
bool is_que_comment(std::string_view line);

// One line of the que file, in the short or the full form; nullopt for a
// comment or blank line and for a line of neither form. Numbers outside
// the range of their field make the line one of neither form too, rather
// than an entry for some other node or date. With ListPoints::read (on
// crashmail's configuration, where a point is a link) the full form's
// requester may be a point: "zone:net/node.point".
std::optional<QueEntry> parse_que_line(std::string_view line, std::int16_t main_zone,
                                       ListPoints points = ListPoints::ignored);

// Loads the que file into run.que (empty when `forward_que` is unset or the
// file cannot be read).
void read_que_file(Run& run);

// Writes run.que back, keeping the previous file as ".Old": the new file is
// handed to the run's commit (run.transaction), which replaces the que whole
// or not at all.
void write_que_file(Run& run);

// Settles the entries whose area is now in the area table: a notice to the
// requester, who is subscribed when it has a password entry.
void check_que_arrivals(Run& run);

}  // namespace tagmind

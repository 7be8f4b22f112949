// The que file of areas requested from uplinks.
#pragma once

#include "core/run.h"

namespace tagmind {

// Loads the que file into run.que (empty when `forward_que` is unset or the
// file cannot be read).
void read_que_file(Run& run);

// Writes run.que back, keeping the previous file as ".Old"; never leaves it
// half-written. False (after a console text) when it cannot be written.
bool write_que_file(Run& run);

// Settles the entries whose area is now in the area table: a notice to the
// requester, who is subscribed when it has a password entry.
void check_que_arrivals(Run& run);

}  // namespace tagmind

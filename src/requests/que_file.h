// The que file of areas requested from uplinks.
#pragma once

#include "core/run.h"

namespace tagmind {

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

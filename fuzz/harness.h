// Fuzz harnesses: one function per parser of outside input. Each takes one
// input, runs it through the real operations on a small system in a
// temporary directory, checks the properties that must hold for any input,
// and returns 0. A fault shows as a crash, a sanitizer report or an abort.
//
// The same functions serve the libFuzzer targets (fuzz/fuzz_<name>.cpp) and
// the replay of fuzz/corpus and fuzz/regressions in the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tagmind::fuzz {

using Harness = int (*)(const std::uint8_t* data, std::size_t size);

// A request message (header and text): the netmail scan, the identification
// of the sender, password, subject options and area commands
// (process_requests), remote deletions and new areas.
int request_message(const std::uint8_t* data, std::size_t size);

// A control file (read_control_file).
int control_file(const std::uint8_t* data, std::size_t size);

// An areas file (read_areas_files, find_area, the node-list operations on
// every area line, list_active_areas and the rewrite). The first byte picks
// the system type and the address form.
int areas_file(const std::uint8_t* data, std::size_t size);

// A node-list text (parse_node_list, format_node_list and their round trip)
// and a control-file address (parse_config_address). The first byte picks
// the main zone and the address form.
int node_list(const std::uint8_t* data, std::size_t size);

// A que file (read_que_file, write_que_file and the round trip).
int que_file(const std::uint8_t* data, std::size_t size);

// A forward list file (read_forward_lists, request_from_uplink). The first
// byte picks the list type.
int forward_list(const std::uint8_t* data, std::size_t size);

// A crashmail configuration file (read_crashmail_prefs, and
// update_crashmail_prefs with edits chosen by the first byte): written
// back unchanged, the same bytes; edited, the nodes the edits say.
int crashmail_prefs(const std::uint8_t* data, std::size_t size);

struct Target {
  const char* name;  // also the directory name under fuzz/corpus and fuzz/regressions
  Harness harness;
};

// Every harness by name.
const std::vector<Target>& targets();

}  // namespace tagmind::fuzz

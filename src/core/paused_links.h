// The links that %PAUSE has paused on a system of areas files: while paused,
// a link is on no node list (but those of the areas it feeds), and the
// areas it had, with those it subscribes to meanwhile, are kept in a state
// file of Tagmind's own beside the MSGID serial, until %RESUME gives them
// back. On crashmail's configuration the link's NODE line carries
// crashmail's PASSIVE flag instead, and its EXPORT lines stay.
//
// The state file is a text file, one line per paused link: its address and
// the tags of the areas it gets back, separated by blanks. Lines that begin
// with ';' are comments; a line Tagmind cannot read is kept as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/address.h"

namespace tagmind {

struct Run;

struct PausedLink {
  NodeAddress node;
  std::vector<std::string> tags;  // the areas it gets back, each tag as its area line writes it

  bool keeps(std::string_view tag) const;
  // Adds tag unless kept already; true when added.
  bool keep(std::string_view tag);
  // Takes tag out; true when it was kept.
  bool drop(std::string_view tag);
};

class PausedLinks {
 public:
  // Reads the table from the text of the state file.
  static PausedLinks from_text(std::string_view text);
  // The text of the state file.
  std::string text() const;

  PausedLink* find(const NodeAddress& node);
  const std::vector<PausedLink>& links() const { return links_; }
  // A new entry (none may exist for its node).
  void add(PausedLink link);
  void remove(const NodeAddress& node);

 private:
  std::vector<PausedLink> links_;
  std::vector<std::string> other_lines_;  // comments and lines not understood, kept at the top
};

// The table of the run, read from the state file on first use (none when it
// is missing; a file that cannot be read stops the run); the run lock keeps
// other runs from changing the file meanwhile.
PausedLinks& paused_links(Run& run);
// Hands the state file with the table as it is now to the run's commit.
void save_paused_links(Run& run);

}  // namespace tagmind

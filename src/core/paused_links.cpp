/*
 * Turns the paused-links state file into a table and back. The table is parsed once per run,
 * cached in the run and written out whole on a save. Changes made through find, add or remove stay
 * in memory until save_paused_links hands them to the transaction. Lines that are neither blank,
 * the heading nor a new link's entry travel along as text and come out above the entries.
 */
#include "core/paused_links.h"

#include <algorithm>

#include "core/fatal.h"
#include "core/format.h"
#include "core/run.h"
#include "core/state_files.h"
#include "core/tag_checksum.h"
#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {
namespace {

constexpr std::string_view kHead = "; Links paused by %PAUSE, each with the areas %RESUME gives back\n";

// "zone:net/node" at the start of word, the whole word.
std::optional<NodeAddress> read_address(std::string_view word) {
  std::size_t pos = 0;
  NodeAddress a;
  const auto number = [&](std::int16_t& field) {
    std::optional<std::int16_t> n = read_int16(word, pos, Int16Range::reject);
    if (n) field = *n;
    return n.has_value();
  };
  // The bounds test comes before word[pos++], so a word that ends after the zone, such as "2", is
  // refused without reading past its end.
  if (!number(a.zone) || pos >= word.size() || word[pos++] != ':') return std::nullopt;
  if (!number(a.net) || pos >= word.size() || word[pos++] != '/') return std::nullopt;
  if (!number(a.node) || pos != word.size()) return std::nullopt;
  return a;
}

}  // namespace

bool PausedLink::keeps(std::string_view tag) const {
  return std::any_of(tags.begin(), tags.end(), [&](const std::string& kept) { return tags_equal(kept, tag); });
}

bool PausedLink::keep(std::string_view tag) {
  if (keeps(tag)) return false;
  tags.emplace_back(tag);
  return true;
}

bool PausedLink::drop(std::string_view tag) {
  return std::erase_if(tags, [&](const std::string& kept) { return tags_equal(kept, tag); }) > 0;
}

PausedLinks PausedLinks::from_text(std::string_view text) {
  PausedLinks table;
  for (const std::string& line : host::split_lines(text)) {
    std::string_view visible = line;
    while (!visible.empty() && (visible.back() == '\n' || visible.back() == '\r')) visible.remove_suffix(1);
    std::vector<std::string_view> words = split_words(visible, " \t");
    if (words.empty()) continue;
    std::optional<NodeAddress> node = words[0].starts_with(';') ? std::nullopt : read_address(words[0]);
    if (!node || table.find(*node) != nullptr) {
      // The heading is left out because text() writes it anew each time; kept here, it would gain
      // a copy with every rewrite. kHead is compared without its final newline, since visible has
      // already lost its line end.
      if (visible != std::string_view(kHead).substr(0, kHead.size() - 1)) table.other_lines_.emplace_back(visible);
      continue;
    }
    PausedLink link{*node, {}};
    // Going through keep drops repeated tags, whatever their case, and leaves the others in the
    // order they first appear.
    for (std::size_t i = 1; i < words.size(); ++i) link.keep(words[i]);
    table.links_.push_back(std::move(link));
  }
  return table;
}

std::string PausedLinks::text() const {
  std::string text(kHead);
  for (const std::string& line : other_lines_) text += line + "\n";
  for (const PausedLink& link : links_) {
    text += format_address(link.node);
    for (const std::string& tag : link.tags) text += " " + tag;
    text += "\n";
  }
  return text;
}

// The pointer aims into links_, so it must not be used after an add or remove, which may move the
// entries.
PausedLink* PausedLinks::find(const NodeAddress& node) {
  auto it = std::find_if(links_.begin(), links_.end(), [&](const PausedLink& link) { return link.node == node; });
  return it == links_.end() ? nullptr : &*it;
}

void PausedLinks::add(PausedLink link) { links_.push_back(std::move(link)); }

void PausedLinks::remove(const NodeAddress& node) {
  std::erase_if(links_, [&](const PausedLink& link) { return link.node == node; });
}

PausedLinks& paused_links(Run& run) {
  // Once the table is loaded, later calls return it with the edits made in memory and do not look
  // at the file again.
  if (!run.paused) {
    // A state file of Tagmind's own: read as it is, never through a link;
    // the run lock keeps other runs from changing it meanwhile.
    const std::string file = state_file(run.settings, kPausedLinksFile);
    std::string text;
    // A file that is there but cannot be read stops the run: saving the
    // table without its lines would resume no link ever again.
    if (host::Outcome read = host::read_state_file(host::host_path(file), text); !read && !read.missing())
      fatal_stop(run, format("!Can't read the paused links '%s'%s; nothing was changed", host::shown_path(file).c_str(),
                             read.because().c_str()));
    run.paused = PausedLinks::from_text(text);
  }
  return *run.paused;
}

void save_paused_links(Run& run) {
  // Going through paused_links loads the table if nothing has used it yet, so a save cannot
  // replace the file's entries with an empty table.
  run.transaction.replace_state_file(state_file(run.settings, kPausedLinksFile), paused_links(run).text());
}

}  // namespace tagmind

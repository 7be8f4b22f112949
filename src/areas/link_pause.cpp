/*
 * Answers pause queries from crashmail's preferences when present; otherwise is_paused relies on
 * kept_areas to search the paused links.
 */
#include "areas/link_pause.h"

#include "areas/area_table.h"
#include "areas/crashmail_prefs.h"

namespace tagmind {

bool is_paused(Run& run, const NodeAddress& node) {
  if (const CrashmailDatabase* crashmail = run.areas->crashmail())
    return node_is_passive(crashmail->prefs, crashmail_address(node));
  // Crashmail is absent here, so null can only mean no match.
  return kept_areas(run, node) != nullptr;
}

PausedLink* kept_areas(Run& run, const NodeAddress& node) {
  if (run.areas->crashmail()) return nullptr;
  return paused_links(run).find(node);
}

}  // namespace tagmind

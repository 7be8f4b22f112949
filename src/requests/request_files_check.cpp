/*
 * Checks the configured forward lists first and the que file second, adding what it finds to the
 * caller's problems. The order matters: an unset or unreadable que ends the function early, which
 * must not cost the forward lists their check.
 */
#include "requests/request_files_check.h"

#include <optional>
#include <string>

#include "areas/areas_check.h"
#include "core/format.h"
#include "platform/host.h"
#include "requests/forward.h"
#include "requests/que_file.h"

namespace tagmind {
namespace {

// Text leaves the switch for the shared return, so a value outside the enumerators also yields a
// name instead of running off the end.
const char* type_name(SystemType type) {
  switch (type) {
    case SystemType::C:
      return "C";
    case SystemType::O:
      return "O";
    case SystemType::Q:
      return "Q";
    case SystemType::QM:
      return "QM";
    case SystemType::Text:
      break;
  }
  return "Text";
}

}  // namespace

void check_request_files(Run& run, Problems& problems) {
  for (const ForwardList& list : run.settings.forward_lists) {
    if (!host::file_exists(list.file_name)) continue;
    if (load_forward_list(run, list).empty())
      problems.push_back(Problem{list.file_name, 0, Severity::warning,
                                 format("the forward list of %s offers no area as a list of type %s (types C and QM "
                                        "skip the first line)",
                                        address_text(list.uplink).c_str(), type_name(list.type))});
  }

  const std::string& que = run.settings.forward_que;
  if (que.empty()) return;
  // Done before the read, so a que that cannot be read still has its names checked.
  check_hard_links(que, problems);
  std::optional<std::string> text = host::read_text_file(que);
  if (!text) return;  // no que yet: the first forwarded request writes it
  const std::vector<std::string> lines = host::split_lines(*text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (is_que_comment(lines[i]) || parse_que_line(lines[i], run.main_address().zone, link_points(run.settings)))
      continue;
    problems.push_back(Problem{que, static_cast<int>(i) + 1, Severity::warning,
                               "not a que entry (requesting node, uplink, area, month/day/year): a run passes it "
                               "over and drops it when it writes the que file"});
  }
}

}  // namespace tagmind

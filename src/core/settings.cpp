/*
 * Answers lookups on the settings without changing them: where a state file lies, and which
 * password or protect entry applies, each found by a linear search that stops at the first match.
 */
#include "core/settings.h"

#include "core/tag_checksum.h"

namespace tagmind {

std::string state_file(const Settings& settings, std::string_view name) {
  if (!settings.statedir.empty()) {
    std::string path = settings.statedir;
    // A path without any separator gives npos, which also differs from the last index, so "state"
    // becomes "state/" while "C:" stays as it is.
    if (path.find_last_of("\\/:") != path.size() - 1) path += '/';
    return path.append(name);
  }
  std::string path = !settings.lockfile.empty()      ? settings.lockfile
                     : settings.areas_files.empty() ? std::string()
                                                    : settings.areas_files.front();
  std::size_t cut = path.find_last_of("\\/:");
  // Keeps the separator: "/fido/areas.bbs" is cut to "/fido/". Without one, path becomes empty and
  // the result is the bare name.
  path.resize(cut == std::string::npos ? 0 : cut + 1);
  path.append(name);
  return path;
}

const PasswordEntry* find_password(const Settings& settings, const NodeAddress& node) {
  for (const PasswordEntry& entry : settings.passwords)
    if (entry.address == node) return &entry;
  return nullptr;
}

const ProtectEntry* find_protect(const Settings& settings, std::string_view tag, std::uint16_t checksum) {
  // The tag is compared too, since different tags can share a 16-bit checksum.
  for (const ProtectEntry& entry : settings.protects)
    if (entry.checksum == checksum && tags_equal(entry.tag, tag)) return &entry;
  return nullptr;
}

const ProtectEntry* find_protect(const Settings& settings, std::string_view tag) {
  return find_protect(settings, tag, tag_checksum(tag));
}

bool is_protected_above(const Settings& settings, std::string_view tag, std::uint16_t checksum,
                        std::int16_t access_level) {
  const ProtectEntry* entry = find_protect(settings, tag, checksum);
  return entry != nullptr && access_level < entry->level;
}

}  // namespace tagmind

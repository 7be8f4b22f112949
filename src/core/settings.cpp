#include "core/settings.h"

#include "core/tag_checksum.h"

namespace tagmind {

const PasswordEntry* find_password(const Settings& settings, const NodeAddress& node) {
  for (const PasswordEntry& entry : settings.passwords)
    if (entry.address == node) return &entry;
  return nullptr;
}

const ProtectEntry* find_protect(const Settings& settings, std::string_view tag, std::uint16_t checksum) {
  for (const ProtectEntry& entry : settings.protects)
    if (entry.checksum == checksum && tags_equal(entry.tag, tag)) return &entry;
  return nullptr;
}

const ProtectEntry* find_protect(const Settings& settings, std::string_view tag) {
  return find_protect(settings, tag, tag_checksum(tag));
}

}  // namespace tagmind

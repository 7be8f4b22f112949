/*
 * Derives a backup name by swapping the extension of the last path component. backup_name chooses
 * the letter case of the new extension from that component alone and leaves the cut to
 * replace_extension.
 */
#include "platform/file_replacement.h"

#include "platform/ascii.h"

namespace tagmind {

void replace_extension(std::string& name, std::string_view extension) {
  std::size_t i = name.size();
  while (i > 0) {
    char c = name[i - 1];
    if (c == '.') {
      name.resize(i - 1);
      break;
    }
    // A separator met before a dot means there is no extension to cut: the dot in
    // C:\Fido.Dir\Areas belongs to the directory.
    if (c == '\\' || c == '/' || c == ':') break;
    --i;
  }
  name.append(extension);
}

std::string backup_name(std::string_view name) {
  std::size_t start = name.find_last_of("\\/:");
  std::string_view own = start == std::string_view::npos ? name : name.substr(start + 1);
  bool upper = false, lower = false;
  for (char c : own) {
    upper = upper || (c >= 'A' && c <= 'Z');
    lower = lower || (c >= 'a' && c <= 'z');
  }
  std::string extension = ".Old";
  if (lower && !upper) extension = lower_cased(extension);
  if (upper && !lower) extension = upper_cased(extension);
  std::string backup(name);
  replace_extension(backup, extension);
  return backup;
}

}  // namespace tagmind

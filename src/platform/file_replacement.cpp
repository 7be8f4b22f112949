#include "platform/file_replacement.h"

#include "platform/ascii.h"
#include "platform/host.h"

namespace tagmind {

void replace_extension(std::string& name, std::string_view extension) {
  std::size_t i = name.size();
  while (i > 0) {
    char c = name[i - 1];
    if (c == '.') {
      name.resize(i - 1);
      break;
    }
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

std::string rewrite_temporary_name(std::string_view name) { return std::string(name) + ".$$$"; }

FileReplacement replace_text_file(std::string_view name, std::string_view contents) {
  FileReplacement r;
  const std::string on_disk = host::host_path(name);
  r.temporary = rewrite_temporary_name(on_disk);
  host::File out;
  if (!out.open(r.temporary, host::File::Mode::create, true)) {
    r.status = FileReplacement::Status::cannot_create;
    return r;
  }
  out.write(contents);
  if (!out.close()) {  // the file remembers any failed write
    host::remove_file(r.temporary);
    r.status = FileReplacement::Status::write_failed;
    return r;
  }
  r.backup = backup_name(name);
  if (host::host_path(r.backup) != on_disk) {
    host::remove_file(r.backup);
    r.backed_up = host::rename_file(on_disk, r.backup);
  }
  if (!host::rename_file(r.temporary, on_disk)) {
    if (r.backed_up) host::rename_file(r.backup, on_disk);
    r.status = FileReplacement::Status::cannot_move;
  }
  return r;
}

}  // namespace tagmind

// Replacing a text file whole, with its previous version kept as ".Old".
#pragma once

#include <string>
#include <string_view>

namespace tagmind {

// Areas.Bbs -> Areas.Old; C:\Fido\Areas -> C:\Fido\Areas.Old;
// C:\Fido.Dir\Areas -> C:\Fido.Dir\Areas.Old.
void replace_extension(std::string& name, std::string_view extension);

// The backup name of a file: its extension replaced by ".Old", written in
// the letter case of the file's own name, so that areas.bbs keeps its backup
// as areas.old, AREAS.BBS as AREAS.OLD and Areas.Bbs as Areas.Old.
std::string backup_name(std::string_view name);

// The temporary file in the file's own directory that receives the new
// contents before they are moved into place: the name with ".$$$" appended.
std::string rewrite_temporary_name(std::string_view name);

// How replacing a text file, keeping its previous version as ".Old", went.
struct FileReplacement {
  enum class Status { done, cannot_create, write_failed, cannot_move };
  Status status = Status::done;
  bool backed_up = false;  // the previous version was moved to the backup name
  std::string backup;      // the backup name
  std::string temporary;   // the temporary file; kept when it could not be moved into place
};

// Replaces a text file so that it is never left half-written: the contents
// (newlines as CR LF) go to a temporary file beside it, and only when that is
// complete on disk is the old file moved to its ".Old" name (an older backup
// is deleted first; the backup's name is backup_name) and the new one moved into place, under the name the
// file has on disk, letter case included. When that last move fails, the
// previous version is put back. A file named *.Old has no backup of its own.
FileReplacement replace_text_file(std::string_view name, std::string_view contents);

}  // namespace tagmind

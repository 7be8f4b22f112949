// The name under which a file's previous version is kept.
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

}  // namespace tagmind

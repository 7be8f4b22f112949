// The rewrite of the areas files at shutdown.
#pragma once

#include <string>
#include <string_view>

#include "frame/run.h"

namespace tagmind {

// Writes every areas file again from the area table, keeping the previous
// version under the ".Old" name, and appends the new-area lines to the last
// file. Never leaves a file half-written: each file is written to a
// temporary file first. Throws FatalStop when a file cannot be written.
// Does nothing unless the areas files were read into the area table.
void rewrite_areas_files(Run& run);

// Areas.Bbs -> Areas.Old; C:\Fido\Areas -> C:\Fido\Areas.Old;
// C:\Fido.Dir\Areas -> C:\Fido.Dir\Areas.Old.
void replace_extension(std::string& name, std::string_view extension);

// The temporary file in the areas file's own directory that receives the new
// contents before they are moved into place: the name with ".$$$" appended.
std::string rewrite_temporary_name(std::string_view name);

}  // namespace tagmind

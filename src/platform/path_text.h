// Paths as the control file writes them and as console and log texts show
// them.
#pragma once

#include <string>
#include <string_view>

namespace tagmind {

// First character and every character after '.' or '\' upper case, every
// other letter lower case: c:\fido\areas.bbs becomes C:\Fido\Areas.Bbs. The
// form in which console and log texts show a path.
void capitalise_path(std::string& path);
std::string capitalised_path(std::string_view path);

// Removes one '\' at the end of a non-empty text.
void strip_trailing_backslash(std::string& path);

}  // namespace tagmind

// The name under which a file's previous version is kept.
#pragma once

#include <string>
#include <string_view>

namespace tagmind {

// Areas.Bbs -> Areas.Old; C:\Fido\Areas -> C:\Fido\Areas.Old;
// C:\Fido.Dir\Areas -> C:\Fido.Dir\Areas.Old.
void replace_extension(std::string& name, std::string_view extension);

}  // namespace tagmind

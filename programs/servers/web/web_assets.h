// The page's own files (programs/servers/web/assets/), built into the program.
#pragma once

#include <string_view>

namespace kestra::web {

// The text of the asset of that file name, or empty when there is none.
std::string_view Asset(std::string_view name);

}  // namespace kestra::web

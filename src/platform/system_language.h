#pragma once

#include <string_view>

namespace kestra::platform {

// Language identifier of a locale name such as "zh_TW.UTF-8": 1028 for
// Taiwan/Hong Kong Chinese, 1049 Russian, 2052 mainland/Singapore Chinese,
// 1033 for everything else.
int LanguageIdOfLocale(std::string_view locale);

// The identifier of this process's locale (LC_ALL, LC_MESSAGES, LANG); on
// Windows the user's default language identifier.
int SystemLanguageId();

}  // namespace kestra::platform

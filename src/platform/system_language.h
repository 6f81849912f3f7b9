#pragma once

#include <string_view>

namespace kestra::platform {

// Language identifier of a locale name such as "zh_TW.UTF-8", from its
// language and territory as a whole (codeset and modifier aside): zh_TW
// 1028, zh_CN 2052, ru_RU and a bare ru 1049, zh_HK 3076, zh_SG 4100, zh_MO
// 5124, ru_MD 2073, en_US 1033. Any other locale gives 1033.
int LanguageIdOfLocale(std::string_view locale);

inline constexpr int kEnglishUnitedStates = 1033;

// The identifier of this process's locale (LC_ALL, LC_MESSAGES, LANG); on
// Windows the user's default language identifier.
int SystemLanguageId();

}  // namespace kestra::platform

#include "platform/system_language.h"

#include <utility>

namespace kestra::platform {
namespace {

// Each locale its own identifier: the language file is chosen by whole
// identifiers, so that only Taiwan, mainland China and Russia read the
// Chinese, Chinese_s and Russian files.
constexpr std::pair<std::string_view, int> kLocaleIds[] = {
    {"zh_TW", 1028}, {"zh_CN", 2052}, {"ru_RU", 1049}, {"ru", 1049},  {"zh_HK", 3076},
    {"zh_SG", 4100}, {"zh_MO", 5124}, {"ru_MD", 2073}, {"en_US", 1033},
};

}  // namespace

int LanguageIdOfLocale(std::string_view locale) {
  const std::string_view name = locale.substr(0, locale.find_first_of(".@"));
  for (const auto& [localeName, id] : kLocaleIds) {
    if (name == localeName) return id;
  }
  return kEnglishUnitedStates;
}

}  // namespace kestra::platform

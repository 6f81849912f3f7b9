#include "platform/system_language.h"

#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#endif

namespace kestra::platform {

int LanguageIdOfLocale(std::string_view locale) {
  if (locale.starts_with("zh_TW") || locale.starts_with("zh_HK")) return 1028;
  if (locale.starts_with("zh_CN") || locale.starts_with("zh_SG")) return 2052;
  if (locale.starts_with("ru")) return 1049;
  return 1033;
}

int SystemLanguageId() {
#ifdef _WIN32
  return ::GetUserDefaultLangID();  // the whole identifier, sublanguage included
#else
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return LanguageIdOfLocale(value);
  }
  return 1033;
#endif
}

}  // namespace kestra::platform

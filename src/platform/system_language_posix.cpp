#include "platform/system_language.h"

#include <cstdlib>

namespace kestra::platform {

// The locale of the messages, as the C library would choose it.
int SystemLanguageId() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return LanguageIdOfLocale(value);
  }
  return kEnglishUnitedStates;
}

}  // namespace kestra::platform

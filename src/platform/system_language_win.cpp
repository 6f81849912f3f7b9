#include "platform/system_language.h"

#include <windows.h>

namespace kestra::platform {

int SystemLanguageId() {
  return ::GetUserDefaultLangID();  // the whole identifier, sublanguage included
}

}  // namespace kestra::platform

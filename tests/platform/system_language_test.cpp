// The system locale as a language identifier, and the language file that
// identifier chooses when the manager names none.
#include "platform/system_language.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "events/message_catalogue.h"

namespace kestra::platform {
namespace {

// Each locale maps to an identifier, and that identifier with default manager settings picks the
// language file; only 1028, 2052 and 1049 pick something other than English.
TEST(SystemLanguageTest, LocaleToIdentifierToLanguageFile) {
  struct Case {
    const char* locale;
    int id;
    const char* file;
  };
  // Language and territory before any '.' or '@' decide. A territory must match exactly, so zh_TWX
  // and ruRU fall back to 1033, and bare ru gives 1049 while bare zh does not.
  const Case cases[] = {
      {"zh_TW.UTF-8", 1028, "Chinese.txt"},  {"zh_TW", 1028, "Chinese.txt"},
      {"zh_CN.GB2312", 2052, "Chinese_s.txt"}, {"zh_CN.UTF-8@pinyin", 2052, "Chinese_s.txt"},
      {"ru_RU.UTF-8", 1049, "Russian.txt"},  {"ru_RU.KOI8-R", 1049, "Russian.txt"},
      {"ru", 1049, "Russian.txt"},           {"ru.UTF-8", 1049, "Russian.txt"},
      // Other Chinese and Russian variants have identifiers of their own.
      {"zh_HK.UTF-8", 3076, "English.txt"},  {"zh_SG", 4100, "English.txt"},
      {"zh_MO", 5124, "English.txt"},        {"ru_MD", 2073, "English.txt"},
      {"en_US.UTF-8", 1033, "English.txt"},
      // Anything else: English as well.
      {"ru_UA.UTF-8", 1033, "English.txt"},  {"zh", 1033, "English.txt"},
      {"zh_TWX", 1033, "English.txt"},       {"ruRU", 1033, "English.txt"},
      {"de_DE.UTF-8", 1033, "English.txt"},  {"C", 1033, "English.txt"},
      {"C.UTF-8", 1033, "English.txt"},      {"POSIX", 1033, "English.txt"},
      {"", 1033, "English.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    const int id = LanguageIdOfLocale(c.locale);
    EXPECT_EQ(id, c.id);
    // ChooseLanguage returns the file's name without ".txt", so the extension is added before
    // comparing.
    EXPECT_EQ(events::ChooseLanguage(events::ManagerSettings{}, id) + ".txt", c.file);
  }
}

TEST(SystemLanguageTest, FirstSetVariableWins) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows gives the user's default language identifier, not the locale variables";
#else
  // The environment is shared by the whole test process, so the three variables are cleared before
  // the checks and again after them.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
  EXPECT_EQ(SystemLanguageId(), 1033);
  ::setenv("LANG", "ru_RU.UTF-8", 1);
  EXPECT_EQ(SystemLanguageId(), 1049);
  ::setenv("LC_MESSAGES", "zh_HK.UTF-8", 1);
  EXPECT_EQ(SystemLanguageId(), 3076);
  ::setenv("LC_ALL", "", 1);  // empty: not set
  EXPECT_EQ(SystemLanguageId(), 3076);
  ::setenv("LC_ALL", "zh_TW.Big5", 1);
  EXPECT_EQ(SystemLanguageId(), 1028);
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) ::unsetenv(name);
#endif
}

}  // namespace
}  // namespace kestra::platform

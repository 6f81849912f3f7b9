/*
 * Checks catalogue key lookup, the parsing of KESTRAManager.ini, the choice of language file, and
 * that start-up loads both into the agent.
 */
#include "events/message_catalogue.h"

#include <gtest/gtest.h>

#include "support/agent_fixture.h"

namespace kestra::events {
namespace {

using kestra::testing::WriteFile;

// Lookup ignores case, and the key is everything before the first equals sign, untrimmed; the
// value keeps later equals signs and spaces, the first duplicate wins, and a line without an
// equals sign gives nothing.
TEST(MessageCatalogueTest, KeysMatchIgnoringCaseUpToTheFirstEquals) {
  MessageCatalogue catalogue;
  catalogue.LoadFrom(
      "sta20=lost\r\nSta21 =restored\r\nSta9=a=b\r\nSta3= spaced \r\nSta3=second\r\nDat0=\r\nnoise\r\n");
  EXPECT_EQ(catalogue.Text("Sta20"), "lost");
  EXPECT_EQ(catalogue.Text("Sta21"), "");  // "Sta21 " is another key
  EXPECT_EQ(catalogue.Text("Sta9"), "a=b");
  EXPECT_EQ(catalogue.Text("Sta3"), " spaced ");  // first line wins, untrimmed
  EXPECT_EQ(catalogue.Text("Dat0"), "");
  EXPECT_EQ(catalogue.Text("Nope"), "");
}

// Section and key names match ignoring case; Language=0x1 reads as 1, DebugFlag=257 and $101 both
// give 1, and unreadable values fall back to 0, an empty DefLang and public.
TEST(MessageCatalogueTest, ManagerSettings) {
  const ManagerSettings s = ParseManagerSettings(
      "[main]\r\nDefLang=Russian\r\nlanguage=0x1\r\nDebugFlag=257\r\nSnmpCommunity=private\r\n");
  EXPECT_EQ(s.DefLang, "Russian");
  EXPECT_EQ(s.Language, 1);
  EXPECT_EQ(s.DebugFlag, 1);
  EXPECT_EQ(s.SnmpCommunity, "private");

  const ManagerSettings defaults = ParseManagerSettings("[Main]\r\nDebugFlag=on\r\nLanguage=$\r\n");
  EXPECT_EQ(defaults.DefLang, "");
  EXPECT_EQ(defaults.Language, 0);
  EXPECT_EQ(defaults.DebugFlag, 0);
  EXPECT_EQ(defaults.SnmpCommunity, "public");
  EXPECT_EQ(ParseManagerSettings("[Main]\r\nDebugFlag=$101\r\n").DebugFlag, 1);
}

TEST(MessageCatalogueTest, LanguageChoice) {
  struct Case {
    std::string defLang;
    std::int64_t language;
    int system;
    std::string chosen;
  };
  // A non-empty DefLang wins with Language 0, Language 1 forces English, and Language 2 keeps
  // DefLang; only with Language 0 and no DefLang does the system value choose, an unlisted one
  // giving English.
  const Case cases[] = {
      {"", 0, 1033, "English"},   {"", 0, 1028, "Chinese"},          {"", 0, 1049, "Russian"},
      {"", 0, 2052, "Chinese_s"}, {"", 0, 3076, "English"},          {"Russian", 1, 1033, "English"},
      {"", 1, 2052, "English"},   {"Deutsch", 0, 2052, "Deutsch"},   {"Russian", 2, 1033, "Russian"},
  };
  for (const Case& c : cases) {
    ManagerSettings s;
    s.DefLang = c.defLang;
    s.Language = c.language;
    EXPECT_EQ(ChooseLanguage(s, c.system), c.chosen) << c.defLang << " " << c.language << " " << c.system;
  }
}

class CatalogueLoadingTest : public kestra::testing::AgentFixture {};

TEST_F(CatalogueLoadingTest, StartupReadsTheChosenFileAndDebugFlag) {
  WriteFile(dir.path() + "KESTRAManager.ini", "[Main]\r\nDefLang=Chinese_s\r\nDebugFlag=1\r\n");
  WriteFile(dir.path() + "Chinese_s.txt", "Sta20=CN lost\r\n");
  auto& a = MakeAgent();
  Tick();
  ASSERT_TRUE(a.StartupDone);
  EXPECT_EQ(a.MessageCatalogue.Text("Sta20"), "CN lost");
  EXPECT_EQ(a.MessageCatalogue.Text("Sta21"), "");
  EXPECT_EQ(a.DebugFlag, 1);
}

// A 65-character community is refused: public stays, and the error names the key without
// containing the value.
TEST_F(CatalogueLoadingTest, OverlongCommunityKeepsTheDefaultAndIsNeverPrinted) {
  const std::string secret(65, 's');
  WriteFile(dir.path() + "KESTRAManager.ini", "[Main]\r\nSnmpCommunity=" + secret + "\r\n");
  auto& a = MakeAgent();
  Tick();
  EXPECT_EQ(a.SnmpCommunity, "public");
  EXPECT_EQ(errorText.str().find(secret), std::string::npos);
  EXPECT_NE(errorText.str().find("SnmpCommunity"), std::string::npos);
}

}  // namespace
}  // namespace kestra::events

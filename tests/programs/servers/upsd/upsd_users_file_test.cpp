// The users file: good files and the rights they give, bad files and the
// line and reason they are refused with, and the constant-time comparison.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "support/fakes.h"
#include "servers/upsd/protocol_line.h"
#include "servers/upsd/users_file.h"

namespace kestra::upsd {
namespace {

// A user's rights in one line, for comparing whole.
std::string Described(const UserRights& rights) {
  // One line per user. The upsmon role is primary, secondary or "-" for any other value, and
  // instcmds lists ALL first when allCommands is set, then each command with a trailing comma. For
  // example, the admin case gives "password=mypass upsmon=- instcmds=ALL, FSD SET".
  std::string text = "password=" + rights.password + " upsmon=";
  text += rights.monitor == MonitorRole::kPrimary ? "primary" : rights.monitor == MonitorRole::kSecondary ? "secondary" : "-";
  text += " instcmds=";
  if (rights.allCommands) text += "ALL,";
  // The commands come out in rights.commands' own order, and the fourth case expects them
  // lowercased and sorted ("calibrate.start,test.panel.start,test.panel.stop,") although the file
  // gives them in another order and case.
  for (const std::string& command : rights.commands) text += command + ",";
  if (rights.mayForceShutdown) text += " FSD";
  if (rights.maySet) text += " SET";
  return text;
}

std::string DescribedUsers(const Users& users) {
  std::string text;
  // Users come in byName's iteration order, so each expected text lists its users in that order.
  for (const auto& [name, rights] : users.byName) text += "[" + name + "] " + Described(rights) + "\n";
  return text;
}

TEST(UpsdUsersFile, ReadsTheUsersAndTheirRights) {
  struct Case {
    std::string text;
    std::string users;
  };
  // The cases cover an empty file and a comments-only file (no users, still a success), repeated
  // settings that add up, CRLF endings, "=" written or left out, master and slave read as primary
  // and secondary, a quoted password followed by a # comment, and a backslash escaping a quote. A
  // user with no password line is read with an empty password.
  const Case cases[] = {
      {"", ""},
      {"# nobody\n\n", ""},
      {"[admin]\n  password = mypass\n  actions = set\n  actions = fsd\n  instcmds = all\n",
       "[admin] password=mypass upsmon=- instcmds=ALL, FSD SET\n"},
      {"[pfy]\r\n password = duh\r\n instcmds = test.panel.start\r\n instcmds = Test.Panel.Stop calibrate.start\r\n",
       "[pfy] password=duh upsmon=- instcmds=calibrate.start,test.panel.start,test.panel.stop,\n"},
      {"[a]\npassword=x\nupsmon master\n[b]\npassword =y\nupsmon = slave\n[c]\npassword= \"two words\" # said\n"
       "upsmon Secondary\n[d]\npassword \"q\\\"uote\"\nupsmon primary\n",
       "[a] password=x upsmon=primary instcmds=\n[b] password=y upsmon=secondary instcmds=\n"
       "[c] password=two words upsmon=secondary instcmds=\n[d] password=q\"uote upsmon=primary instcmds=\n"},
      {"[nopass]\nupsmon secondary\n", "[nopass] password= upsmon=secondary instcmds=\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Users users;
    std::string error;
    // Each case starts from an empty Users, so the description shows only what this text produced;
    // on failure the parser's error is printed.
    ASSERT_TRUE(ParseUsers(c.text, "upsd.users", users, error)) << error;
    EXPECT_EQ(DescribedUsers(users), c.users);
  }
}

TEST(UpsdUsersFile, RefusesAFaultyFileWithItsLineAndReasonButNeverThePassword) {
  struct Case {
    std::string text;
    std::string error;
  };
  const Case cases[] = {
      {"password = secret\n", "f:1: a setting before the first [user] line"},
      {"[a]\npasword = secret\n", "f:2: unknown setting pasword (password, upsmon, instcmds, actions)"},
      {"[a]\npasswordsecret\n",
       "f:2: unknown setting without a value, not shown in case it holds a password (password, upsmon, instcmds, actions)"},
      {"[a]\nsecret\n",
       "f:2: unknown setting without a value, not shown in case it holds a password (password, upsmon, instcmds, actions)"},
      {"[a]\n\npassword = \"secret\n", "f:3: a quote is not closed"},
      {"[a]\npassword = secret\\\n", "f:2: the line ends with a backslash"},
      {"[a]\npassword = one two\n", "f:2: password takes one word without blanks (upsmon sends it unquoted)"},
      {"[a]\npassword\n", "f:2: password takes one word without blanks (upsmon sends it unquoted)"},
      {"[a]\nupsmon boss\n", "f:2: upsmon takes primary or secondary"},
      {"[a]\nupsmon\n", "f:2: upsmon takes primary or secondary"},
      {"[a]\ninstcmds =\n", "f:2: instcmds needs a command name or all"},
      {"[a]\nactions = SET shutdown\n", "f:2: unknown action shutdown (SET, FSD)"},
      {"[a]\nactions\n", "f:2: actions needs SET or FSD"},
      {"[]\n", "f:1: a user's name is empty"},
      {"[a]\n[b]\n[a]\n", "f:3: user a is defined twice"},
      {"[a]\n" + std::string(1025, 'x') + "\n", "f:2: the line is longer than 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Users users;
    users.byName["kept"];
    std::string error;
    EXPECT_FALSE(ParseUsers(c.text, "f", users, error));
    EXPECT_EQ(error, c.error);
    // "secret" is the password or stray word in every case, so no reason may contain it.
    EXPECT_EQ(error.find("secret"), std::string::npos);
    EXPECT_TRUE(users.byName.contains("kept"));  // untouched
  }
}

TEST(UpsdUsersFile, AuthenticatesOnlyAKnownUserWithItsNonEmptyPassword) {
  Users users;
  std::string error;
  // User "empty" has no password line.
  ASSERT_TRUE(ParseUsers("[mon]\npassword = pw\nupsmon primary\n[empty]\nupsmon primary\n", "f", users, error));
  EXPECT_NE(Authenticate(users, "mon", "pw"), nullptr);
  EXPECT_EQ(Authenticate(users, "mon", "pW"), nullptr);
  EXPECT_EQ(Authenticate(users, "mon", "pw "), nullptr);
  // An empty password, a trailing blank, a changed letter and a changed case of the name each
  // fail. "empty" fails even with its own empty password.
  EXPECT_EQ(Authenticate(users, "mon", ""), nullptr);
  EXPECT_EQ(Authenticate(users, "MON", "pw"), nullptr);
  EXPECT_EQ(Authenticate(users, "empty", ""), nullptr);
  EXPECT_EQ(Authenticate(users, "nobody", "pw"), nullptr);
}

TEST(UpsdUsersFile, ComparesSecretsByEveryByte) {
  EXPECT_TRUE(SameSecret("", ""));
  EXPECT_TRUE(SameSecret("abc", "abc"));
  EXPECT_FALSE(SameSecret("abc", "abd"));
  EXPECT_FALSE(SameSecret("abc", "ab"));
  // The first view holds three bytes (a, b and a NUL), so the comparison goes by length and not up
  // to the first NUL.
  EXPECT_FALSE(SameSecret(std::string_view("ab\0", 3), "ab"));
}

TEST(UpsdUsersFile, AMissingDefaultFileMeansNoUsersAndAMissingGivenFileIsAnError) {
  const testing::TempDir folder;
  Users users;
  users.byName["old"];
  std::string error;
  // With the flag false, a missing file is an error naming the path, and the users already held
  // stay.
  EXPECT_FALSE(LoadUsers(folder.path() + "upsd.users", false, users, error));
  EXPECT_EQ(error, folder.path() + "upsd.users: no such file");
  EXPECT_TRUE(users.byName.contains("old"));
  // With the flag true, the same missing file is a success and leaves no users at all; "old" is
  // gone.
  EXPECT_TRUE(LoadUsers(folder.path() + "upsd.users", true, users, error));
  EXPECT_TRUE(users.byName.empty());
  ASSERT_TRUE(platform::WriteWholeFile(folder.path() + "upsd.users", "[a]\npassword = b\nupsmon primary\n"));
  EXPECT_TRUE(LoadUsers(folder.path() + "upsd.users", false, users, error));
  EXPECT_NE(Authenticate(users, "a", "b"), nullptr);
  ASSERT_TRUE(platform::WriteWholeFile(folder.path() + "upsd.users", "[a]\npassword b c\n"));
  EXPECT_FALSE(LoadUsers(folder.path() + "upsd.users", false, users, error));
  // Once loaded from disk, errors carry the path and the line number just as ParseUsers' do.
  EXPECT_EQ(error, folder.path() + "upsd.users:2: password takes one word without blanks (upsmon sends it unquoted)");
}

#ifndef _WIN32
// A lock is another program's business (an editor's, a configuration
// manager's): the users are read through it, at the start as on a reload.
TEST(UpsdUsersFile, AFileLockedByAnotherProgramIsReadAllTheSame) {
  const testing::TempDir folder;
  const std::string path = folder.path() + "upsd.users";
  ASSERT_TRUE(platform::WriteWholeFile(path, "[a]\npassword = b\nupsmon primary\n"));
  // The file is held open under each lock mode in turn. held lives until the end of the iteration,
  // so the lock is in force while LoadUsers reads.
  for (const auto mode : {platform::LockedFile::Mode::kWrite, platform::LockedFile::Mode::kReadShared}) {
    const platform::LockedFile held = platform::LockedFile::Open(path, mode);
    ASSERT_TRUE(held.ok());
    Users users;
    std::string error;
    EXPECT_TRUE(LoadUsers(path, false, users, error)) << error;
    EXPECT_NE(Authenticate(users, "a", "b"), nullptr);
  }
}
#endif

// The users of the man page's example and of the packaged file (its example
// uncommented) are read as written, and each password is one word: upsmon
// sends its password unquoted, so one with a blank could never log in.
TEST(UpsdUsersFile, TheDocumentedExamplesAreReadAndTheirPasswordsWorkWithUpsmon) {
  // The source tree's root, given by the build, so the test reads the real man page and packaged
  // file.
  const std::string source = KESTRA_SOURCE_DIR;
  std::string manPage;
  std::string packaged;
  ASSERT_EQ(platform::ReadWholeFile(source + "/man/kestra-upsd.8.scd", manPage), platform::OpenStatus::kOk);
  ASSERT_EQ(platform::ReadWholeFile(source + "/packaging/upsd.users", packaged), platform::OpenStatus::kOk);
  // The man page's first example block after USERS AND RIGHTS.
  const std::size_t section = manPage.find("# USERS AND RIGHTS");
  // The + 4 skips the opening fence and its newline. The example runs up to the next fence.
  const std::size_t open = manPage.find("```\n", section) + 4;
  const std::string manExample = manPage.substr(open, manPage.find("```", open) - open);
  // The packaged file's example: its lines from the first "# [" on, without "#".
  std::string packagedExample;
  // The + 1 starts at the "#" of the first "# [" line. substr(1) then drops only that "#", leaving
  // the blank after it in front of each line.
  std::istringstream lines(packaged.substr(packaged.find("\n# [") + 1));
  for (std::string line; std::getline(lines, line);) packagedExample += line.substr(1) + "\n";
  for (const std::string& example : {manExample, packagedExample}) {
    Users users;
    std::string error;
    ASSERT_TRUE(ParseUsers(example, "example", users, error)) << error << "\n" << example;
    // Each example defines exactly two users.
    EXPECT_EQ(users.byName.size(), 2U) << example;
    for (const auto& [name, rights] : users.byName) {
      // SplitProtocolLine splits the line as upsd reads it, so a password with a blank would come
      // back as more than two words.
      const SplitLine sent = SplitProtocolLine("PASSWORD " + rights.password);  // as upsmon writes it
      EXPECT_EQ(sent.words, (std::vector<std::string>{"PASSWORD", rights.password})) << name;
    }
  }
}

}  // namespace
}  // namespace kestra::upsd

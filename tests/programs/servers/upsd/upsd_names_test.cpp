// The rule that names each listed unit for the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "servers/upsd/names_file.h"
#include "servers/upsd/protocol_line.h"
#include "servers/upsd/ups_names.h"

namespace kestra::upsd {
namespace {

// SafeUpsName keeps ASCII letters, digits, '_', '-' and '.', and turns each run of any other bytes
// into a single '_'. So "Server room  (east)" gives Server_room_east: the two spaces and '(' make
// one '_', and the '_' left by the final ')' is dropped along with leading and trailing '-' and
// '.'.
TEST(UpsdNames, KeepsNameBytesAndReplacesEveryOtherRunOnce) {
  // Each pair is the listed text and the name expected from it; an empty result means nothing in
  // the text was usable.
  const std::pair<std::string, std::string> cases[] = {
      {"UPS-A", "UPS-A"},
      {"rack_2.left", "rack_2.left"},
      {"Server room  (east)", "Server_room_east"},
      {"B\xc3\xbcro 1", "B_ro_1"},        // UTF-8 "Büro 1"
      {"B\xfcro", "B_ro"},                // Latin-1 "Büro"
      {"--top.", "top"},                  // never starts with '-': upsc would read an option
      {"a@b:c/d", "a_b_c_d"},             // '@' and ':' would split NAME@HOST:PORT
      {" !?# ", ""},
      {std::string(40, 'u'), std::string(kMaxBaseNameBytes, 'u')},
      {std::string(31, 'u') + " x", std::string(31, 'u')},  // cut, then the '_' at the end dropped
  };
  // The input is streamed after a failure so the failing case can be told apart.
  for (const auto& [text, name] : cases) EXPECT_EQ(SafeUpsName(text), name) << text;
}

// Units whose base names match without regard to case get '-', the last part of their folder, '-'
// and their index. A trailing '/' or '\' is ignored, and a bare "/" gives "folder". Where that
// name is already taken by an earlier unit, "-2", "-3" and so on follow: the unit literally called
// Rack-3001-0 becomes Rack-3001-0-2, and the /backup/3001 Rack, which clashes with both, becomes
// Rack-3001-0-3.
TEST(UpsdNames, SharedNamesAreQualifiedByFolderAndIndexAcrossFolders) {
  const std::vector<ListedUnit> units = {
      {"/var/lib/kestra/3001/", 0, "Rack", "127.0.0.2"},
      {"/var/lib/kestra/3001/", 1, "UPS A", "127.0.0.3"},
      {"/var/lib/kestra/3001/", 2, "", "127.0.0.4"},     // no name: its address
      {"/var/lib/kestra/3001/", 3, "???", "::"},         // nothing usable
      {"/srv/kestra/3002", 0, "rack", "127.0.0.5"},      // shares "Rack" regardless of case
      {"/srv/kestra/3002", 1, "Rack-3001-0", "127.0.0.6"},  // looks like a qualified name
      {"/backup/3001", 0, "Rack", "127.0.0.7"},          // a folder ending like the first
      {"C:\\kestra\\3003\\", 4, "UPS_A", "127.0.0.8"},
      {"/", 5, "RACK", "127.0.0.9"},                     // a path with no last part
  };
  const std::vector<std::string> expected = {
      "Rack-3001-0", "UPS_A-3001-1", "127.0.0.4", "ups", "rack-3002-0", "Rack-3001-0-2", "Rack-3001-0-3",
      "UPS_A-3003-4", "RACK-folder-5",
  };
  EXPECT_EQ(UpsNameBook().Name(units), expected);

  // A name that no other unit shares is the bare base name, whatever else is listed.
  EXPECT_EQ(UpsNameBook().Name({units[0], units[2]}), (std::vector<std::string>{"Rack", "127.0.0.4"}));
}

// Validity follows the rule the names-file errors spell out: letters, digits, '_', '-' and '.',
// starting and ending with a letter or digit, at most 32 bytes. So "0" passes, while "rack." and a
// 33-byte name fail.
TEST(UpsdNames, OnlyNamesThatServersMakeAreValid) {
  for (const char* valid : {"Rack", "rack-3001-0", "a.b_c", "0"}) EXPECT_TRUE(IsValidUpsName(valid)) << valid;
  const std::vector<std::string> invalid = {"", "-rack", "rack.", "a b", "a@b", "B\xfcro", std::string(33, 'u')};
  for (const std::string& name : invalid) EXPECT_FALSE(IsValidUpsName(name)) << name;
}

// SameWord folds only ASCII letters, so Latin-1 0xFC and 0xDC stay different, and a longer word
// never matches its prefix.
TEST(UpsdNames, ComparesWithoutCaseLikeTheProtocolsServers) {
  EXPECT_TRUE(SameWord("Rack-3001-0", "rACK-3001-0"));
  EXPECT_FALSE(SameWord("Rack", "Rack2"));
  EXPECT_FALSE(SameWord("B\xfc", "B\xdc"));  // only ASCII letters fold
}

}  // namespace
}  // namespace kestra::upsd

namespace kestra::upsd {
namespace {

// ParseNames reads NAME FOLDER ADDRESS lines split by spaces or tabs, skipping blank and '#' lines
// and a trailing CR. Each folder gains a trailing '/' and each address is lowercased, so FE80--1
// is stored as fe80--1.
TEST(UpsdNamesFile, PinsNamesByFolderAndAddress) {
#ifdef _WIN32
  GTEST_SKIP() << "the folders here are written in POSIX form; Windows ends a folder with its own separator";
#endif
  std::vector<PinnedName> names;
  std::string error;
  ASSERT_TRUE(ParseNames("# NAME FOLDER ADDRESS\n"
                         "\n"
                         "rack-left  /var/lib/kestra/2602   192.0.2.10\r\n"
                         "\t  Rack_Right\t/var/lib/kestra/2602/ FE80--1  \n"
                         "   # indented comment\n"
                         "spare /srv/3001 192.0.2.10",
                         "upsd.names", names, error))
      << error;
  ASSERT_EQ(names.size(), 3U);
  EXPECT_EQ(names[0].name, "rack-left");
  EXPECT_EQ(names[0].unit, (UnitId{"/var/lib/kestra/2602/", "192.0.2.10"}));
  EXPECT_EQ(names[1].name, "Rack_Right");
  EXPECT_EQ(names[1].unit, (UnitId{"/var/lib/kestra/2602/", "fe80--1"}));
  EXPECT_EQ(names[2].unit, (UnitId{"/srv/3001/", "192.0.2.10"}));
  EXPECT_TRUE(ParseNames("", "upsd.names", names, error));
  EXPECT_TRUE(names.empty());
}

// Line numbers count blank and comment lines. Duplicate names match without regard to case, and /f
// and /f/ are the same folder.
TEST(UpsdNamesFile, RefusesAFaultyLineNamingFileAndLine) {
#ifdef _WIN32
  GTEST_SKIP() << "the folders here are written in POSIX form; Windows ends a folder with its own separator";
#endif
  const std::pair<std::string, std::string> cases[] = {
      {"rack /f\n", "upsd.names:1: expected NAME FOLDER ADDRESS, found 2 word(s)"},
      {"# c\nrack /f 192.0.2.1 extra\n", "upsd.names:2: expected NAME FOLDER ADDRESS, found 4 word(s)"},
      {"-rack /f 192.0.2.1\n", "upsd.names:1: \"-rack\" is not a UPS name: letters, digits, '_', '-' and '.', "
                                "starting and ending with a letter or digit, at most 32 bytes"},
      {"r\x01ck /f 192.0.2.1\n", "upsd.names:1: a word with bytes that are not printable ASCII is not a UPS name: "
                                  "letters, digits, '_', '-' and '.', starting and ending with a letter or digit, "
                                  "at most 32 bytes"},
      {"rack /f 192.0.2.1\nRACK /g 192.0.2.2\n", "upsd.names:2: the name \"RACK\" is given on line 1 already"},
      {"a /f 192.0.2.1\n\nb /f/ 192.0.2.1\n", "upsd.names:3: the unit 192.0.2.1 in /f/ is named on line 1 already"},
      {"a /f ..\n", "upsd.names:1: the address \"..\" cannot be an IPList.txt entry (cannot name a folder)"},
  };
  for (const auto& [text, message] : cases) {
    // The vector starts with one entry so each case can check that a failed parse leaves it as it
    // was.
    std::vector<PinnedName> names{{"kept", {}}};
    std::string error;
    EXPECT_FALSE(ParseNames(text, "upsd.names", names, error)) << text;
    EXPECT_EQ(error, message);
    EXPECT_EQ(names.size(), 1U);  // untouched
  }
}

// With the second argument true, a missing file counts as no pinned names; a directory is refused
// either way.
TEST(UpsdNamesFile, AMissingDefaultFileIsNoPinsAndAGivenOneIsAnError) {
  std::vector<PinnedName> names;
  std::string error;
  EXPECT_TRUE(LoadNames("/nonexistent/upsd.names", true, names, error));
  EXPECT_FALSE(LoadNames("/nonexistent/upsd.names", false, names, error));
  EXPECT_EQ(error, "/nonexistent/upsd.names: no such file");
  EXPECT_FALSE(LoadNames("/", true, names, error));
  EXPECT_EQ(error, "/: cannot be read: not a plain file");
}

}  // namespace
}  // namespace kestra::upsd

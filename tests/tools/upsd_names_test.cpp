// The rule that names each listed unit for the protocol.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "upsd/protocol_line.h"
#include "upsd/ups_names.h"

namespace kestra::upsd {
namespace {

TEST(UpsdNames, KeepsNameBytesAndReplacesEveryOtherRunOnce) {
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
  for (const auto& [text, name] : cases) EXPECT_EQ(SafeUpsName(text), name) << text;
}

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
  EXPECT_EQ(AssignUpsNames(units), expected);

  // A name that no other unit shares is the bare base name, whatever else is listed.
  EXPECT_EQ(AssignUpsNames({units[0], units[2]}), (std::vector<std::string>{"Rack", "127.0.0.4"}));
}

TEST(UpsdNames, ComparesWithoutCaseLikeTheProtocolsServers) {
  EXPECT_TRUE(SameWord("Rack-3001-0", "rACK-3001-0"));
  EXPECT_FALSE(SameWord("Rack", "Rack2"));
  EXPECT_FALSE(SameWord("B\xfc", "B\xdc"));  // only ASCII letters fold
}

}  // namespace
}  // namespace kestra::upsd

// What kestra-web says at its start goes through its log: the program's
// name, no time (as the command line's faults), control bytes of a path or
// of its configuration escaped.
#include "servers/web/start_up.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/fakes.h"

namespace kestra::web {
namespace {

struct StartUpLog {
  testing::FakeClock clock{{2026, 5, 1, 12, 0, 0, 0}};
  std::ostringstream err;
  servers::ServerLog log{"kestra-web", clock, err};
};

TEST(WebStartUp, AMissingFolderIsNamedWithItsControlBytesEscaped) {
  testing::TempDir work;
  std::vector<working_folder::ServedFolder> folders;
  std::string error;
  ASSERT_TRUE(working_folder::MakeServedFolders({work.path(), work.path() + "gone\x1B[2J\n/2603"}, folders, error));
  StartUpLog start;
  TellFolderProblems(folders, start.log);
  EXPECT_EQ(start.err.str(), "kestra-web: no folder " + work.path() +
                                 "gone\\x1B[2J\\x0A/2603/: shown as down until an agent starts there\n");
}

TEST(WebStartUp, AWebConfigurationThatCannotBeUsedStopsItWithOneLine) {
  testing::TempDir work;
  StartUpLog start;
  WebConfig access;
  EXPECT_TRUE(ReadAccess("", access, start.log));  // plain HTTP without login
  EXPECT_EQ(start.err.str(), "");
  EXPECT_FALSE(ReadAccess(work.path() + "none.yml", access, start.log));
  EXPECT_EQ(start.err.str(),
            "kestra-web: web configuration " + work.path() + "none.yml: cannot be read: No such file or directory\n");
}

TEST(WebStartUp, WhereItServesGoesToTheStreamGiven) {
  StartUpLog start;
  std::ostringstream out;
  TellServing(2, false, {asio::ip::make_address("127.0.0.1"), 9612}, start.log, out);
  TellServing(1, true, {asio::ip::make_address("::1"), 443}, start.log, out);
  EXPECT_EQ(out.str(),
            "kestra-web: serving 2 folder(s) at http://127.0.0.1:9612/\n"
            "kestra-web: serving 1 folder(s) at https://[::1]:443/\n");
  EXPECT_EQ(start.err.str(), "");
}

}  // namespace
}  // namespace kestra::web

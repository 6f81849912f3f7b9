// The servers' log: each line with the time and the program, control bytes
// escaped, and what clients can provoke once a minute for each kind.
#include "shared/server_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "support/fakes.h"

namespace kestra::servers {
namespace {

TEST(ServerLog, EachLimitedKindOnceAMinuteWithTheTime) {
  testing::FakeClock clock({2026, 5, 1, 12, 0, 0, 0});
  std::ostringstream out;
  ServerLog log("kestra-web", clock, out);
  const ServerLog::Steady start;
  using std::chrono::seconds;
  log.WriteLimited("refused %s", "refused a", start);
  log.WriteLimited("refused %s", "refused b", start + seconds(59));  // a client's text makes no new kind
  log.WriteLimited("other", "other", start + seconds(59));
  log.Write("every one");
  log.Write("every one");
  log.WriteLimited("refused %s", "refused c\x1B[2J\r\n\x7F", start + seconds(60));
  EXPECT_EQ(out.str(),
            "2026-05-01 12:00:00 kestra-web: refused a\n"
            "2026-05-01 12:00:00 kestra-web: other\n"
            "2026-05-01 12:00:00 kestra-web: every one\n"
            "2026-05-01 12:00:00 kestra-web: every one\n"
            "2026-05-01 12:00:00 kestra-web: refused c\\x1B[2J\\x0D\\x0A\\x7F\n");
  // Many kinds at once: each still once, the oldest forgotten first.
  out.str("");
  for (std::size_t i = 0; i < ServerLog::kMaxKinds + 1; ++i) {
    log.WriteLimited(std::to_string(i), std::to_string(i), start + seconds(61));
  }
  log.WriteLimited("other", "other", start + seconds(62));
  const std::string written = out.str();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), ServerLog::kMaxKinds + 2);
}

// Before it serves, a program tells whoever starts it as the command line
// does: its name, no time; control bytes still escaped.
TEST(ServerLog, WhatItTellsAtTheStartHasTheNameWithoutTheTime) {
  testing::FakeClock clock({2026, 5, 1, 12, 0, 0, 0});
  std::ostringstream err, out;
  ServerLog log("kestra-web", clock, err);
  log.Tell("no folder /srv/\x1B[2J\n/2603/");
  log.Tell("serving 1 folder(s) at http://127.0.0.1:9612/", out);
  EXPECT_EQ(err.str(), "kestra-web: no folder /srv/\\x1B[2J\\x0A/2603/\n");
  EXPECT_EQ(out.str(), "kestra-web: serving 1 folder(s) at http://127.0.0.1:9612/\n");
}

TEST(ServerLog, EveryControlByteIsEscapedAndEveryOtherByteKept) {
  std::string all;
  for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
  std::string expected;
  for (int byte = 0; byte < 0x20; ++byte) {
    expected += "\\x" + std::string(1, "0123456789ABCDEF"[byte >> 4]) + "0123456789ABCDEF"[byte & 15];
  }
  expected += all.substr(0x20, 0x7F - 0x20) + "\\x7F" + all.substr(0x80);
  EXPECT_EQ(WithControlBytesEscaped(all), expected);
}

}  // namespace
}  // namespace kestra::servers

// The error log stays bounded whatever the network sends.
#include "platform/error_log.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/fakes.h"

namespace kestra::platform {
namespace {

using kestra::testing::LinesContaining;

class ErrorLogLimitTest : public ::testing::Test {
 protected:
  // Thousands of distinct causes of one kind, as from as many senders.
  void ReportSenders(const std::string& kind, int count) {
    for (int i = 0; i < count; ++i) {
      const std::string sender = "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1";
      log.Report(kind + ": " + sender, kind + " failed for " + sender);
    }
  }

  kestra::testing::FakeClock clock;
  std::ostringstream out;
  ErrorLog log{clock, out};
};

TEST_F(ErrorLogLimitTest, ActiveCausesAreCappedWithOneLinePerKind) {
  ReportSenders("datagram", 5000);
  ReportSenders("folder name", 5000);
  // The cap is shared by all kinds: 10000 reports leave kMaxActiveCauses active, each kind still
  // gets its own single overflow line.
  EXPECT_EQ(log.ActiveCount(), ErrorLog::kMaxActiveCauses);
  EXPECT_EQ(LinesContaining(out.str(), " failed for "), ErrorLog::kMaxActiveCauses);
  EXPECT_EQ(LinesContaining(out.str(), "datagram: too many errors at once; further errors of this kind are not reported"), 1u);
  EXPECT_EQ(LinesContaining(out.str(), "folder name: too many errors at once"), 1u);
}

TEST_F(ErrorLogLimitTest, CausesAreReportedAgainOnceHalfTheRoomIsFree) {
  ReportSenders("datagram", 5000);
  // ActiveCount reaches 0, so every active cause was among senders 0 to 255; kMaxActiveCauses is
  // therefore at most 256.
  log.ClearPrefix("datagram: 10.0.");  // the first 256 senders recover
  EXPECT_EQ(log.ActiveCount(), 0u);
  // Clearing the captured text makes the counts below cover only the second round.
  out.str("");
  ReportSenders("datagram", 5000);
  EXPECT_EQ(LinesContaining(out.str(), " failed for "), ErrorLog::kMaxActiveCauses);
  EXPECT_EQ(LinesContaining(out.str(), "too many errors at once"), 1u);
}

TEST_F(ErrorLogLimitTest, AnActiveCauseStaysQuietAtTheLimit) {
  ReportSenders("datagram", ErrorLog::kMaxActiveCauses);
  out.str("");
  // A cause that is already active prints nothing when reported again, even with the log full.
  log.Report("datagram: 10.0.0.1", "again");
  EXPECT_EQ(out.str(), "");
  log.Clear("datagram: 10.0.0.1");
  // Clear frees that cause's place, so the next report of it prints a line again.
  log.Report("datagram: 10.0.0.1", "back");  // room again for a cause that had its episode
  EXPECT_EQ(LinesContaining(out.str(), "back"), 1u);
}

}  // namespace
}  // namespace kestra::platform

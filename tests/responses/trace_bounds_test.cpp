// Whatever the network sends, the trace's failure reports stay bounded.
#include <gtest/gtest.h>

#include <filesystem>

#include "responses/intake_fixture.h"

namespace kestra::testing {
namespace {

class TraceBoundsTest : public IntakeTest {
 protected:
  // Garbage from n distinct senders: 10.a.b.c, none of them listed.
  void ReceiveFromSenders(int n) {
    const std::uint8_t garbage[] = {0x47, 0x41, 0x52, 0x42};
    for (int i = 0; i < n; ++i) {
      Receive(garbage, "10." + std::to_string(i / 65536) + "." + std::to_string(i / 256 % 256) + "." +
                           std::to_string(i % 256));
    }
  }
};

// Each sender's file is reported once, up to the error log's bound, beyond
// which one line says that further trace failures are not reported.
TEST_F(TraceBoundsTest, TraceFolderGoneReportsStayBoundedForThousandsOfSenders) {
  Start(Units(64), /*trace=*/true);  // a full list: no sender is registered
  std::filesystem::remove_all(DataDir());
  ReceiveFromSenders(5000);
  ReceiveFromSenders(5000);
  constexpr std::size_t kBound = platform::ErrorLog::kMaxActiveCauses;
  EXPECT_EQ(ReportsContaining("cannot update datagram trace"), kBound);
  EXPECT_EQ(ReportsContaining("trace: too many errors at once; further errors of this kind are not reported"), 1u);
  EXPECT_EQ(errors.ActiveCount(), kBound);
  EXPECT_LE(agent->traceFiles().KnownCount(), responses::TraceFiles::kMaxKnownFiles);

  std::filesystem::create_directories(DataDir());
  ReceiveFromSenders(1);
  EXPECT_FALSE(errors.IsActive("trace: " + TracePath("10.0.0.0"))) << "a trace that works again ends its episode";
  std::filesystem::remove_all(DataDir());
  ReceiveFromSenders(1);
  EXPECT_EQ(ReportsContaining("cannot update datagram trace"), kBound + 1);
}

TEST_F(TraceBoundsTest, MoreSendersThanRememberedFilesKeepTheirFilesRight) {
  Start(Units(64), /*trace=*/true);
  ReceiveFromSenders(300);
  ReceiveFromSenders(300);
  EXPECT_EQ(agent->traceFiles().KnownCount(), responses::TraceFiles::kMaxKnownFiles);
  for (const char* sender : {"10.0.0.0", "10.0.1.43"}) {
    EXPECT_EQ(ReadFile(TracePath(sender)),
              "2024-05-01 09:05:07\r\n71 65 82 66 \r\n2024-05-01 09:05:07\r\n71 65 82 66 \r\n");
  }
  EXPECT_EQ(errorText.str(), "");
}

}  // namespace
}  // namespace kestra::testing

// A trace entry costs an append, yet leaves every file exactly as reading it
// whole and writing it back would, also after another program changed it.
#include "responses/datagram_trace.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "platform/text_lines.h"
#include "support/fakes.h"

namespace kestra::responses {
namespace {

using platform::OpenStatus;
using platform::TextLines;

// The file after an entry, by the rule itself: all lines read, none kept past
// 3000, the entry added, everything written back with CR LF.
std::string ExpectedAfter(const std::string& before, const TextLines& entry) {
  TextLines lines = platform::ParseLines(before);
  if (lines.size() > kMaxTraceLines) lines.clear();
  lines.insert(lines.end(), entry.begin(), entry.end());
  return platform::JoinLines(lines);
}

TextLines Entry(int i) {
  TextLines entry{"2024-05-01 09:05:" + std::to_string(i % 60), std::to_string(i) + " 3 "};
  if (i % 3 == 0) entry.push_back("IVoltage:230    OVoltage:229    Load:35    BatLevel:100    INV:0    TEST:0");
  return entry;
}

class TraceFilesTest : public ::testing::Test {
 protected:
  // One entry through `trace`, checked against the rule applied to what the
  // file held just before.
  void AppendAndCheck(int i) {
    const std::string before = platform::FileExists(path) ? testing::ReadFile(path) : "";
    ASSERT_EQ(trace.Append(path, Entry(i)), OpenStatus::kOk);
    ASSERT_EQ(testing::ReadFile(path), ExpectedAfter(before, Entry(i))) << "entry " << i;
  }

  testing::TempDir dir;
  std::string path = dir.path() + "127.0.0.5.txt";
  TraceFiles trace;
};

TEST_F(TraceFilesTest, EntriesAcrossTheLimitMatchTheWholeRewrite) {
  testing::WriteFile(path, platform::JoinLines(TextLines(2990, "old")));
  for (int i = 0; i < 12; ++i) AppendAndCheck(i);  // past 3000 lines, emptied, growing again
}

// What another program may do to a trace file between two entries.
struct OutsideChange {
  const char* name;
  void (*apply)(const std::string& path);
};

void Truncate(const std::string& path) { testing::WriteFile(path, ""); }
void AppendLfLines(const std::string& path) {
  testing::WriteFile(path, testing::ReadFile(path) + "note\nlast line without a break");
}
void CutMidLine(const std::string& path) {
  const std::string text = testing::ReadFile(path);
  testing::WriteFile(path, text.substr(0, text.size() - 3));
}
void FillPastTheLimit(const std::string& path) {
  testing::WriteFile(path, platform::JoinLines(TextLines(3001, "x")));
}
void ReplaceByRename(const std::string& path) {
  // Same size, another file: only its identity tells.
  const std::string text = testing::ReadFile(path);
  testing::WriteFile(path + ".new", std::string(text.size() - 2, 'y') + "\r\n");
  std::rename((path + ".new").c_str(), path.c_str());
}
void RewriteInPlaceSameSize(const std::string& path) {
  // Same file, same size, fewer lines; written later than the agent's append.
  std::string text = testing::ReadFile(path);
  text.replace(0, 2, "zz");
  for (char& c : text) c = c == '\r' ? 'r' : c;
  testing::WriteFile(path, text);
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::hours(1));
}
void RewriteInPlaceKeepingTheTime(const std::string& path) {
  // Same file, same size, the write time set back as touch -r does; only the
  // change time tells, which moves in coarse steps: done well after the append.
  std::this_thread::sleep_for(std::chrono::milliseconds(25));
  const auto written = std::filesystem::last_write_time(path);
  std::string text = testing::ReadFile(path);
  for (char& c : text) c = c == '\r' ? 'r' : c;
  testing::WriteFile(path, text);
  std::filesystem::last_write_time(path, written);
}
void InsertZeroByte(const std::string& path) {
  testing::WriteFile(path, "kept\r\n" + std::string(1, '\0') + testing::ReadFile(path));
}

class TraceOutsideChangeTest : public TraceFilesTest, public ::testing::WithParamInterface<OutsideChange> {};

TEST_P(TraceOutsideChangeTest, IsHonouredByTheNextEntry) {
  for (int i = 0; i < 3; ++i) AppendAndCheck(i);
  GetParam().apply(path);
  for (int i = 3; i < 6; ++i) AppendAndCheck(i);
}

INSTANTIATE_TEST_SUITE_P(Changes, TraceOutsideChangeTest,
                         ::testing::Values(OutsideChange{"Truncate", Truncate},
                                           OutsideChange{"AppendLfLines", AppendLfLines},
                                           OutsideChange{"CutMidLine", CutMidLine},
                                           OutsideChange{"FillPastTheLimit", FillPastTheLimit},
                                           OutsideChange{"ReplaceByRename", ReplaceByRename},
                                           OutsideChange{"RewriteInPlaceSameSize", RewriteInPlaceSameSize},
                                           OutsideChange{"RewriteInPlaceKeepingTheTime", RewriteInPlaceKeepingTheTime},
                                           OutsideChange{"InsertZeroByte", InsertZeroByte}),
                         [](const ::testing::TestParamInfo<OutsideChange>& change) { return std::string(change.param.name); });

TEST_F(TraceFilesTest, DeletedFileIsCreatedAgain) {
  AppendAndCheck(0);
  ASSERT_TRUE(platform::DeleteFile(path));
  AppendAndCheck(1);
  EXPECT_EQ(testing::ReadFile(path), platform::JoinLines(Entry(1)));
}

TEST_F(TraceFilesTest, RemembersABoundedNumberOfFiles) {
  for (std::size_t i = 0; i < TraceFiles::kMaxKnownFiles + 50; ++i) {
    ASSERT_EQ(trace.Append(dir.path() + std::to_string(i) + ".txt", Entry(1)), OpenStatus::kOk);
  }
  EXPECT_EQ(trace.KnownCount(), TraceFiles::kMaxKnownFiles);
  // A forgotten file is read again: its entries still follow the rule.
  path = dir.path() + "0.txt";
  AppendAndCheck(2);
}

TEST_F(TraceFilesTest, AFileHeldElsewhereIsLeftAsItIs) {
  AppendAndCheck(0);
  {
    const auto held = platform::LockedFile::Open(path, platform::LockedFile::Mode::kWrite);
    ASSERT_TRUE(held.ok());
    EXPECT_EQ(trace.Append(path, Entry(1)), OpenStatus::kBusy);
  }
  EXPECT_EQ(testing::ReadFile(path), platform::JoinLines(Entry(0)));
  AppendAndCheck(2);
}

}  // namespace
}  // namespace kestra::responses

// The files the agent appends to and never trims (LastEvent.Txt, the monthly
// event files) are read from their end: what a read costs follows the lines
// it takes, not the file's size.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "shared/working_folder.h"
#include "support/fakes.h"

namespace kestra::working_folder {
namespace {

using testing::WriteFile;

const std::string kLine = "[09:00:00]  UPS-A >>  Communication restored";

TEST(AppendedLines, TheLastCompleteLinesOfTheFile) {
  const struct {
    std::string text;
    std::size_t count;
    std::vector<std::string> lines;
  } cases[] = {
      {"", 3, {}},
      {"a\r\nb\r\nc\r\n", 2, {"b", "c"}},
      {"a\r\nb\r\nc\r\n", 5, {"a", "b", "c"}},
      {"a\r\nb\r\nc\r\n", 0, {}},
      {"a\r\nb\r\nc", 2, {"a", "b"}},          // c is being appended
      {"a\r\nb\r\nc\r", 2, {"a", "b"}},        // so is c with half its line end
      {"a\r\nb\nc\r\n", 2, {"a", "c"}},        // b is no line the agent wrote
      {"\r\na\r\n", 2, {"", "a"}},
      {std::string(3 * 16384, 'x') + "\r\n" + "a\r\n", 1, {"a"}},
      {std::string(5 * 4096, 'x') + "\r\n" + "a\r\nb\r\n", 2, {"a", "b"}},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    WriteFile(dir.path() + "LastEvent.Txt", c.text);
    EXPECT_EQ(ReadAppendedLines(dir.path() + "LastEvent.Txt", c.count), c.lines) << c.text.substr(0, 20);
  }
  EXPECT_TRUE(ReadAppendedLines(dir.path() + "none.Txt", 3).empty());
}

// A long line ending where a backward step of the read begins, and many
// lines across the steps.
TEST(AppendedLines, LinesAcrossTheStepsOfTheRead) {
  testing::TempDir dir;
  std::string text;
  std::vector<std::string> all;
  for (int i = 0; i < 2000; ++i) {
    all.push_back(std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '.'));
    text += all.back() + "\r\n";
  }
  WriteFile(dir.path() + "202605.CSV", text);
  for (const std::size_t count : {1u, 20u, 199u, 200u, 1999u, 2000u, 2500u}) {
    const std::size_t from = all.size() - std::min<std::size_t>(count, all.size());
    EXPECT_EQ(ReadAppendedLines(dir.path() + "202605.CSV", count),
              std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end()))
        << count;
  }
}

// 200 MB before the last lines, as years of events would leave (a sparse
// file: it takes no room), or a 50 MB line before the last: the read takes a
// few steps from the end, whatever lies before.
TEST(AppendedLines, AReadCostsTheLinesTakenNotTheFileSize) {
  testing::TempDir dir;
  const std::string path = dir.path() + "LastEvent.Txt";
  WriteFile(path, "");
  std::filesystem::resize_file(path, 200u << 20);
  {
    std::ofstream file(path, std::ios::binary | std::ios::app);
    for (int i = 0; i < 30; ++i) file << kLine << i << "\r\n";
  }
  const AppendedLines read = ReadLastLines(path, 20);
  ASSERT_EQ(read.lines.size(), 20u);
  EXPECT_EQ(read.lines.front(), kLine + "10");
  EXPECT_EQ(read.lines.back(), kLine + "29");
  EXPECT_LE(read.bytesRead, 16384u) << "20 short lines lie in the last step";

  WriteFile(path, std::string(50u << 20, 'x') + "\r\n" + kLine + "\r\n");
  const AppendedLines longLines = ReadLastLines(path, 20);
  EXPECT_EQ(longLines.lines, std::vector<std::string>{kLine}) << "the line before is longer than the agent writes";
  EXPECT_LE(longLines.bytesRead, (20u + 2u) * kLongestAppendedLine);
}

}  // namespace
}  // namespace kestra::working_folder

// Line files, INI files, integers and date texts.
#include <gtest/gtest.h>

#include "platform/date_text.h"
#include "platform/ini_file.h"
#include "platform/text_lines.h"

namespace kestra::platform {
namespace {

TEST(TextLinesTest, SplitsAtEveryLineBreakForm) {
  struct Case {
    std::string bytes;
    TextLines lines;
  };
  // A break ends a line, so only text after the last break starts another; an empty text has no
  // lines at all.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},                       // a final break adds no line
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},  // CR LF, lone CR, lone LF
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},      // an empty line inside is an entry
      {"a\n\rb", {"a", "", "b"}},              // LF then CR: two breaks
      {" a \r\n", {" a "}},                    // nothing trimmed
      {std::string("a\r\nb\0c\r\n", 8), {"a", "b"}},  // a zero byte ends the text
      {"\r\n", {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(ParseLines(c.bytes), c.lines);
  }
}

// JoinLines ends every line with CR LF, the last one too, and an empty list gives empty text.
TEST(TextLinesTest, JoinsWithCrLfAndFindsIgnoringCase) {
  EXPECT_EQ(JoinLines({}), "");
  EXPECT_EQ(JoinLines({"a", "", "b"}), "a\r\n\r\nb\r\n");
  const TextLines lines = {"ups-a", "UPS-B", "ups-b"};
  // The result is the index of the first whole line equal to the text, ignoring case, so "UPS-B"
  // at 1 is found before "ups-b" at 2.
  EXPECT_EQ(FindIgnoreCase(lines, "ups-B"), 1u);
  EXPECT_EQ(FindIgnoreCase(lines, "ups-c"), std::nullopt);
  EXPECT_EQ(FindIgnoreCase(lines, " ups-a"), std::nullopt);
  EXPECT_EQ(FindIgnoreCase(lines, "xps-b"), std::nullopt);  // differs in the first character only
  EXPECT_EQ(FindIgnoreCase(lines, "ups-"), std::nullopt);
  EXPECT_EQ(FindIgnoreCase({"10.0.0.1", "110.0.0.1"}, "110.0.0.1"), 1u);
}

TEST(IniFileTest, ReadsSectionsAndKeysIgnoringCase) {
  const IniFile ini = IniFile::Parse(
      "Orphan=1\r\n[Record]\r\n; comment\r\nEnable=257\r\n\r\n[setting]\r\nBatteryDate = 46508\r\n");
  EXPECT_EQ(ini.Read("record", "ENABLE"), "257");
  EXPECT_EQ(ini.Read("Setting", "batterydate"), "46508");
  // Orphan comes before the first header, so no section holds it.
  EXPECT_EQ(ini.Read("Record", "Orphan"), std::nullopt);
  EXPECT_EQ(ini.Read("Missing", "Enable"), std::nullopt);
}

TEST(IniFileTest, RewritesWholeInSectionOrderWithoutComments) {
  IniFile ini = IniFile::Parse("; top\r\n[Record]\r\nEnable=1\r\nColor=red\r\n\r\n[Other]\r\nx=y\r\n");
  // A new section goes after the existing ones and a new key after its section's keys; a key
  // changed while ignoring case keeps its first spelling.
  ini.Write("Setting", "BatteryDate", "46508");
  ini.Write("record", "enable", "0");
  ini.Write("Other", "z", "w");
  // Serialize drops the comment and ends each section with a blank line.
  EXPECT_EQ(ini.Serialize(),
            "[Record]\r\nEnable=0\r\nColor=red\r\n\r\n"
            "[Other]\r\nx=y\r\nz=w\r\n\r\n"
            "[Setting]\r\nBatteryDate=46508\r\n\r\n");
  EXPECT_EQ(IniFile().Serialize(), "");
}

// Lines are read with their blanks trimmed: an indented ';' starts a comment,
// and "Key = Value" is written back as "Key=Value".
TEST(IniFileTest, TrimsBlanksAroundLinesKeysAndValues) {
  const IniFile ini = IniFile::Parse(" [ Record ] \r\n  ; Enable=0\r\n\tEnable = 1 \r\n");
  EXPECT_EQ(ini.Read("Record", "Enable"), "1");
  // The indented line was read as a comment, so no key named "; Enable" exists.
  EXPECT_EQ(ini.Read("Record", "; Enable"), std::nullopt);
  EXPECT_EQ(ini.Serialize(), "[Record]\r\nEnable=1\r\n\r\n");
}

TEST(ParseIntegerTest, DecimalAndHexadecimalForms) {
  struct Case {
    const char* text;
    bool allowHex;
    std::optional<std::int64_t> value;
  };
  // Values must fit a signed 32-bit integer. Hex forms with "0x", "0X" or "$" count only when
  // allowHex is set and are read as 32 bits, so 0xFFFFFFFF gives -1 and 0x100000000 fails. Blanks,
  // trailing letters and a missing digit all fail.
  const Case cases[] = {
      {"0", false, 0},          {"2603", false, 2603},      {"-1", false, -1},
      {"+7", false, 7},         {"70000", false, 70000},    {"2147483647", false, 2147483647},
      {"-2147483648", false, -2147483648LL},                {"2147483648", false, std::nullopt},
      {"abc", false, std::nullopt},                         {"", false, std::nullopt},
      {"12a", false, std::nullopt},                         {" 1", false, std::nullopt},
      {"0x10", false, std::nullopt},                        {"0x10", true, 16},
      {"$FF", true, 255},       {"0X1f", true, 31},         {"$", true, std::nullopt},
      {"0xFFFFFFFF", true, -1}, {"0x100000000", true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseInteger(c.text, c.allowHex), c.value);
  }
}

TEST(DateTextTest, FixedWidthFields) {
  // Every field is zero-padded to a fixed width: month 5 prints as 05 and second 7 as 07.
  const LocalDateTime when{2024, 5, 1, 9, 5, 7, 0};
  EXPECT_EQ(TimeText(when), "09:05:07");
  EXPECT_EQ(DateTimeText(when), "2024-05-01 09:05:07");
  EXPECT_EQ(YearMonthText(when), "202405");
  EXPECT_EQ(YearMonthDayText(when), "20240501");
}

}  // namespace
}  // namespace kestra::platform

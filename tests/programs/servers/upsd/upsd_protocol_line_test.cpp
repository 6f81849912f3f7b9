// The protocol's word rules and the quoting of reply values. Debian's upsd
// 2.8.0 splits the accepted lines below the same way (tried on loopback);
// it reads on past the line end for an open quote or a final '\', silently
// drops a line with '#' inside quotes, drops control bytes (a tab inside
// quotes, 0x01) from words, and takes lines of any length.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

struct LineCase {
  std::string line;  // without its '\n'
  std::vector<std::string> words;
  LineError error = LineError::kNone;
};

TEST(UpsdProtocolLine, SplitsWordsByTheProtocolsQuotingAndEscapes) {
  using Words = std::vector<std::string>;
  const LineCase cases[] = {
      {"GET VAR ups1 ups.status", Words{"GET", "VAR", "ups1", "ups.status"}},
      {"  GET\tVAR   ups1 ups.status\r", Words{"GET", "VAR", "ups1", "ups.status"}},
      {"", Words{}},
      {"   ", Words{}},
      {R"(GET VAR "ups1" "ups.status")", Words{"GET", "VAR", "ups1", "ups.status"}},
      {R"(SET VAR ups1 ups.id "My UPS")", Words{"SET", "VAR", "ups1", "ups.id", "My UPS"}},
      {R"(GET DESC ups1 "")", Words{"GET", "DESC", "ups1", ""}},
      {R"(PASSWORD "a\"b\\c")", Words{"PASSWORD", R"(a"b\c)"}},
      {R"(GET VAR ups1 ups.st\atus)", Words{"GET", "VAR", "ups1", "ups.status"}},
      {R"(GET DESC ups1 \")", Words{"GET", "DESC", "ups1", "\""}},
      {R"(USERNAME a\ b)", Words{"USERNAME", "a b"}},
      // A closing quote ends the word; a quote inside a bare word is a byte.
      {R"(GET "VAR"ups1 ups.status)", Words{"GET", "VAR", "ups1", "ups.status"}},
      {R"(GET DESC ups1 a"b)", Words{"GET", "DESC", "ups1", "a\"b"}},
      // '#' outside quotes ends the line, even inside a word.
      {"GET VAR ups1 ups.status#x y", Words{"GET", "VAR", "ups1", "ups.status"}},
      {"# all comment", Words{}},
      {R"(USERNAME "a#b" \#c)", Words{"USERNAME", "a#b", "#c"}},
      {R"(GET VAR ups1 "ups.status)", {}, LineError::kUnterminatedQuote},
      {R"(GET VAR ups1 "ups.status\")", {}, LineError::kUnterminatedQuote},
      {R"(GET VAR ups1 ups.status\)", {}, LineError::kDanglingEscape},
      {"GET VAR ups1 \\", {}, LineError::kDanglingEscape},
      {std::string(kMaxLineBytes, 'x'), Words{std::string(kMaxLineBytes, 'x')}},
      {std::string(kMaxLineBytes + 1, 'x'), {}, LineError::kTooLong},
  };
  for (const LineCase& c : cases) {
    const SplitLine split = SplitProtocolLine(c.line);
    EXPECT_EQ(split.error, c.error) << c.line;
    EXPECT_EQ(split.words, c.words) << c.line;
  }
}

TEST(UpsdProtocolLine, QuotedValuesReadBackAsTheyWere) {
  // The reply form Debian's upsd gives for a value with both escaped bytes.
  EXPECT_EQ(QuoteValue(R"(say "hi" back\slash)"), R"("say \"hi\" back\\slash")");
  EXPECT_EQ(QuoteValue(""), R"("")");
  const std::string values[] = {"OL", "", "a b", R"(\)", R"(")", R"(\"\\"")", "x # y", "tab\there"};
  std::vector<std::string> sweep(std::begin(values), std::end(values));
  for (int byte = 0; byte < 256; ++byte) {
    if (byte == '\n' || byte == '\r') continue;
    sweep.push_back(std::string(1, static_cast<char>(byte)));
    sweep.push_back("a" + sweep.back() + "z");
  }
  for (const std::string& value : sweep) {
    const SplitLine split = SplitProtocolLine("VAR ups1 x " + QuoteValue(value));
    ASSERT_EQ(split.error, LineError::kNone) << value;
    EXPECT_EQ(split.words, (std::vector<std::string>{"VAR", "ups1", "x", value})) << value;
  }
  // No line end inside a reply line.
  EXPECT_EQ(QuoteValue("two\r\nlines"), R"("two  lines")");
}

}  // namespace
}  // namespace kestra::upsd

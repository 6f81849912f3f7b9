// One line of the UPS network protocol (RFC 9271, TCP 3493) split into its
// words, and a value quoted for a reply. Pure functions: the connection
// cuts the byte stream at '\n' and hands each line here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kestra::upsd {

// The longest line taken, without its '\n'. Every command of the protocol
// fits in far less; a client that sends more gets an error, so that a
// connection's buffer stays bounded.
inline constexpr std::size_t kMaxLineBytes = 1024;

enum class LineError {
  kNone,
  kUnterminatedQuote,  // a '"' opened a word that the line does not close
  kDanglingEscape,     // the line ends with an unescaped '\'
  kTooLong,            // more than kMaxLineBytes
};

struct SplitLine {
  std::vector<std::string> words;  // without quotes and escapes; empty when error is set
  LineError error = LineError::kNone;
};

// The protocol's word rules:
// - words are separated by spaces, tabs and carriage returns (so "\r\n" ends
//   a line as '\n' does);
// - '\' takes the next byte as it is, in a quoted word or not;
// - a '"' at the start of a word quotes it up to the next unescaped '"',
//   spaces included ("" is an empty word); the closing '"' ends the word;
//   a '"' inside an unquoted word is an ordinary byte;
// - an unescaped '#' outside quotes starts a comment that runs to the end of
//   the line;
// - every other byte belongs to the word as it is.
SplitLine SplitProtocolLine(std::string_view line);

// `value` in double quotes with '"' and '\' escaped by a '\', as a reply's
// value is written: say "hi" -> "say \"hi\"". A '\n' or '\r' becomes a
// space: the protocol has no escape for them, and a line end would cut the
// reply in two.
std::string QuoteValue(std::string_view value);

// True when two words are the same for the protocol: commands, UPS names and
// variable names are matched with ASCII case ignored.
bool SameWord(std::string_view a, std::string_view b);

// True when `a` sorts before `b` with ASCII case ignored, as SameWord compares them.
bool WordBefore(std::string_view a, std::string_view b);

// `word` with ASCII letters in lower case, as SameWord compares it.
std::string LowerWord(std::string_view word);

}  // namespace kestra::upsd

// Splitting a protocol line into words, and quoting a reply's value.
#include "servers/upsd/protocol_line.h"

#include <algorithm>

namespace kestra::upsd {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// '\r' counts as a separator, so a line cut at '\n' from a CRLF client leaves no stray byte in the
// last word.
bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Walks the line once; `at_` is the next byte to read.
class WordSplitter {
 public:
  explicit WordSplitter(std::string_view line) : line_(line) {}

  // On the first error, the words gathered so far are dropped and only the error is returned.
  SplitLine Run() {
    SplitLine result;
    while (SkipSeparators()) {
      std::string word;
      // A quote opens a quoted word only at the start of a word. Inside a bare word it is an
      // ordinary byte, so a"b stays a"b.
      const LineError error = line_[at_] == '"' ? ReadQuoted(word) : ReadBare(word);
      if (error != LineError::kNone) return {{}, error};
      result.words.push_back(std::move(word));
    }
    return result;
  }

 private:
  // False at the end of the line or at a comment.
  bool SkipSeparators() {
    while (at_ < line_.size() && IsSeparator(line_[at_])) ++at_;
    // A '#' where a word would start ends the line, and everything after it is ignored.
    return at_ < line_.size() && line_[at_] != '#';
  }

  // Appends the byte after a '\' at `at_`; false when the line ends first.
  bool TakeEscaped(std::string& word) {
    // Steps past the '\' first.
    if (++at_ == line_.size()) return false;
    word += line_[at_++];
    return true;
  }

  LineError ReadBare(std::string& word) {
    // A bare word also stops at '#': "abc#x" gives "abc", and the '#' then ends the line.
    while (at_ < line_.size() && !IsSeparator(line_[at_]) && line_[at_] != '#') {
      if (line_[at_] == '\\') {
        if (!TakeEscaped(word)) return LineError::kDanglingEscape;
      } else {
        word += line_[at_++];
      }
    }
    return LineError::kNone;
  }

  LineError ReadQuoted(std::string& word) {
    ++at_;  // the opening quote
    while (at_ < line_.size()) {
      if (line_[at_] == '"') {
        ++at_;
        return LineError::kNone;
      }
      if (line_[at_] == '\\') {
        // A '\' as the line's last byte inside quotes is reported as an unterminated quote.
        if (!TakeEscaped(word)) return LineError::kUnterminatedQuote;
      } else {
        word += line_[at_++];
      }
    }
    return LineError::kUnterminatedQuote;
  }

  std::string_view line_;
  std::size_t at_ = 0;
};

}  // namespace

SplitLine SplitProtocolLine(std::string_view line) {
  // The length is checked before any splitting, so an overlong line yields no words at all.
  if (line.size() > kMaxLineBytes) return {{}, LineError::kTooLong};
  return WordSplitter(line).Run();
}

// The value is quoted with '"' and '\' escaped. CR and LF become spaces so that the reply stays
// one line: a"b followed by a newline gives "a\"b ".
std::string QuoteValue(std::string_view value) {
  std::string quoted = "\"";
  for (const char c : value) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += (c == '\n' || c == '\r') ? ' ' : c;
  }
  return quoted + '"';
}

// Case is ignored for ASCII letters only; other bytes must match exactly.
bool SameWord(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

// Orders words by their lowered bytes, so a prefix comes before any longer word that starts with
// it.
bool WordBefore(std::string_view a, std::string_view b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [](char x, char y) { return LowerAscii(x) < LowerAscii(y); });
}

std::string LowerWord(std::string_view word) {
  std::string lower(word);
  std::transform(lower.begin(), lower.end(), lower.begin(), LowerAscii);
  return lower;
}

}  // namespace kestra::upsd

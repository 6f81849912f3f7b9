// Arbitrary bytes as a line of the UPS network protocol: the splitter
// refuses a line over the limit and gives no words with an error; its words
// are never longer in all than the line; quoted back as a reply quotes them
// and split again they are the same words; a quoted value never holds a line
// end; ASCII case is ignored by the comparison exactly as the lowering does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "servers/upsd/protocol_line.h"

namespace {

using namespace kestra::upsd;
using kestra::fuzzing::Require;

bool HoldsLineEnd(std::string_view text) { return text.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const SplitLine split = SplitProtocolLine(line);
  Require((split.error == LineError::kTooLong) == (line.size() > kMaxLineBytes), "the length limit");
  if (split.error != LineError::kNone) {
    Require(split.words.empty(), "words beside an error");
    return 0;
  }
  std::size_t wordBytes = 0;
  std::string quoted;
  bool lineEnds = false;
  for (const std::string& word : split.words) {
    wordBytes += word.size();
    const std::string value = QuoteValue(word);
    Require(!HoldsLineEnd(value), "a line end in a quoted value");
    lineEnds = lineEnds || HoldsLineEnd(word);
    quoted += (quoted.empty() ? "" : " ") + value;
    const std::string lower = LowerWord(word);
    Require(SameWord(word, lower) && LowerWord(lower) == lower, "case ignored unlike the lowering");
  }
  Require(wordBytes <= line.size(), "words longer than the line");
  // A line end in a word becomes a space when quoted; an escaped quote or
  // backslash takes a byte more, which may pass the limit.
  if (lineEnds || quoted.size() > kMaxLineBytes) return 0;
  const SplitLine again = SplitProtocolLine(quoted);
  Require(again.error == LineError::kNone && again.words == split.words, "quoted words split differently");
  return 0;
}

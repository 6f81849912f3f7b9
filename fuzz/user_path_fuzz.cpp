// Arbitrary bytes as UserPath.dat: DataRoot and CsvSeparator are its first
// two lines exactly as written, the program's folder when there is no line,
// and each is a single line.
#include <string>

#include "core/agent.h"
#include "fuzz_agent.h"

namespace {

using namespace kestra;
using fuzzing::Require;

constexpr const char* kExeDir = "/opt/kestra/";

// The text up to the first line break (or zero byte) from `start` on, and where the next line begins.
std::string LineAt(const std::string& text, std::size_t& start) {
  const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
  std::string line = text.substr(start, end - start);
  start = end + (end < text.size() && text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  const core::UserPathSettings settings = core::ParseUserPath(text, kExeDir);

  text = text.substr(0, text.find('\0'));
  std::size_t start = 0;
  const std::string first = text.empty() ? kExeDir : LineAt(text, start);
  const std::string second = start < text.size() ? LineAt(text, start) : "";
  Require(settings.DataRoot == first, "DataRoot is not the first line");
  Require(settings.CsvSeparator == second, "CsvSeparator is not the second line");
  return 0;
}

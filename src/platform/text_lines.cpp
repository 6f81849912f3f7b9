/*
 * Converts between raw bytes and line lists, and wraps whole-file reads and writes around them.
 * JoinLines writes what ParseLines reads back, so a list whose lines hold no CR, LF or zero byte
 * survives a save and load unchanged.
 */
#include "platform/text_lines.h"

namespace kestra::platform {

TextLines ParseLines(std::string_view bytes) {
  bytes = bytes.substr(0, bytes.find('\0'));
  TextLines lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    // E.g. "a\r\r\nb" gives "a", "", "b": the lone CR ends the first line, then the CR LF ends an
    // empty one.
    const std::size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      lines.emplace_back(bytes.substr(start));
      break;
    }
    lines.emplace_back(bytes.substr(start, end - start));
    start = end + 1;
    if (bytes[end] == '\r' && start < bytes.size() && bytes[start] == '\n') ++start;
  }
  return lines;
}

std::string JoinLines(const TextLines& lines) {
  std::string text;
  for (const std::string& line : lines) {
    text += line;
    text += "\r\n";
  }
  return text;
}

std::optional<std::size_t> FindIgnoreCase(const TextLines& lines, std::string_view text) {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (EqualsIgnoreCase(lines[i], text)) return i;
  }
  return std::nullopt;
}

OpenStatus LoadLines(const std::string& path, TextLines& lines) {
  std::string bytes;
  const OpenStatus status = ReadWholeFile(path, bytes);
  // The list is replaced even on failure, so stale lines never survive a failed load.
  lines = status == OpenStatus::kOk ? ParseLines(bytes) : TextLines{};
  return status;
}

bool SaveLines(const std::string& path, const TextLines& lines) {
  return WriteWholeFile(path, JoinLines(lines));
}

}  // namespace kestra::platform

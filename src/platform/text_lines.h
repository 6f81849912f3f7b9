// Line files: single-byte text read line by line and written with CR LF.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace kestra::platform {

using TextLines = std::vector<std::string>;

// Splits at CR LF, lone CR or lone LF; a zero byte ends the text; a final
// line break adds no empty line; nothing is trimmed.
TextLines ParseLines(std::string_view bytes);

// Every entry followed by CR LF; an empty list gives an empty text.
std::string JoinLines(const TextLines& lines);

bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Position of the first entry equal to `text` regardless of letter case.
std::optional<std::size_t> FindIgnoreCase(const TextLines& lines, std::string_view text);

// Loads a line file; kMissing and failures leave `lines` empty.
OpenStatus LoadLines(const std::string& path, TextLines& lines);

bool SaveLines(const std::string& path, const TextLines& lines);

}  // namespace kestra::platform

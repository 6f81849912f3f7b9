// Line files: single-byte text read line by line and written with CR LF.
#pragma once

#include <algorithm>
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

// The agent runs in the "C" locale, where only A to Z have other cases; done
// inline, as every datagram's sender is compared with each listed address.
// Texts of unequal length differ at once, and the rest is compared from the
// end, where the addresses of one network differ: most listed addresses are
// told apart from the sender by their last character.
inline bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.rbegin(), a.rend(), b.rbegin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Position of the first entry equal to `text` regardless of letter case.
std::optional<std::size_t> FindIgnoreCase(const TextLines& lines, std::string_view text);

// Loads a line file; kMissing and failures leave `lines` empty.
OpenStatus LoadLines(const std::string& path, TextLines& lines);

bool SaveLines(const std::string& path, const TextLines& lines);

}  // namespace kestra::platform

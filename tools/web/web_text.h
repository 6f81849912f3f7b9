// Texts from the agent's files made safe for the places kestra-web shows
// them: UTF-8 for JSON and metric labels, escaped for HTML.
#pragma once

#include <string>
#include <string_view>

namespace kestra::web {

// The agent's files hold single-byte text; bytes from 0x80 on are read as
// Latin-1, so that any name becomes valid UTF-8.
std::string Utf8FromLatin1(std::string_view text);

// Text for an HTML element or attribute: & < > " ' as character references.
std::string HtmlEscaped(std::string_view text);

}  // namespace kestra::web

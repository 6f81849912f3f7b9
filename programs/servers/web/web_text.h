// Texts from the agent's files made safe for the places kestra-web shows
// them: UTF-8 for JSON and metric labels, escaped for HTML.
#pragma once

#include <string>
#include <string_view>

#include "shared/unit_words.h"

namespace kestra::web {

using unit_words::Utf8Text;

// Text for an HTML element or attribute: & < > " ' as character references.
std::string HtmlEscaped(std::string_view text);

// <tag class="className">inner</tag>, without the class when empty; `inner` is markup.
std::string Element(std::string_view tag, std::string_view className, const std::string& inner);

}  // namespace kestra::web

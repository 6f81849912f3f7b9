// Texts from the agent's files made safe for the places kestra-web shows
// them: UTF-8 for JSON and metric labels, escaped for HTML.
#pragma once

#include <string>
#include <string_view>

#include "status_view/status_format.h"

namespace kestra::web {

using status_view::Utf8Text;

// Text for an HTML element or attribute: & < > " ' as character references.
std::string HtmlEscaped(std::string_view text);

}  // namespace kestra::web

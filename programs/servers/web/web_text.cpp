/*
 * Builds HTML fragments: one function escapes text from the agent's files, the other wraps markup
 * in an element.
 */
#include "servers/web/web_text.h"

namespace kestra::web {

std::string HtmlEscaped(std::string_view text) {
  std::string escaped;
  // Most text has nothing to escape, so the input size is a close first guess; each escaped
  // character only grows the string.
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

// Neither tag nor className is escaped, and `inner` is put in as it is; escaping is left to
// whoever builds it.
std::string Element(std::string_view tag, std::string_view className, const std::string& inner) {
  std::string open(tag);
  if (!className.empty()) open += " class=\"" + std::string(className) + "\"";
  return "<" + open + ">" + inner + "</" + std::string(tag) + ">";
}

}  // namespace kestra::web

/*
 * Turns a parsed request into a full reply. Methods other than GET and HEAD get 405 before the
 * site is asked. Other requests get the site's answer for the path, with fixed headers, gzipped
 * when non-empty and the Accept-Encoding header allows it. AcceptsGzip splits that header at
 * commas, and WeightAllows splits each coding's parameters at semicolons; Trimmed and
 * EqualIgnoringCase handle the spaces and letter case in both.
 */
#include "servers/web/http_exchange.h"

#include <algorithm>

#include "servers/web/gzip.h"

namespace kestra::web {
namespace {

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") + 1 - first);
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Setting bit 0x20 maps 'G' (0x47) onto 'g' (0x67), so letters compare without regard to case.
    if ((a[i] | 0x20) != (b[i] | 0x20)) return false;
  }
  return true;
}

// "gzip;q=0.5": true unless the weight is zero ("q=0", "q=0.0", "q=0.000").
bool WeightAllows(std::string_view parameters) {
  for (std::size_t at = 0; at < parameters.size();) {
    const std::size_t end = std::min(parameters.find(';', at), parameters.size());
    const std::string_view parameter = Trimmed(parameters.substr(at, end - at));
    if (parameter.size() >= 2 && EqualIgnoringCase(parameter.substr(0, 2), "q=")) {
      // Only the first q parameter counts. Its value is taken as non-zero when any character other
      // than '0' or '.' appears: "0.5" has '5' and allows gzip, while "0.000" has none and refuses
      // it.
      return parameter.substr(2).find_first_not_of("0.") != std::string_view::npos;
    }
    at = end + 1;
  }
  return true;
}

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  for (std::size_t at = 0; at < acceptEncoding.size();) {
    const std::size_t end = std::min(acceptEncoding.find(',', at), acceptEncoding.size());
    const std::string_view coding = acceptEncoding.substr(at, end - at);
    // With no ';', `semicolon` is coding.size(), so the parameters are empty and WeightAllows
    // returns true.
    const std::size_t semicolon = std::min(coding.find(';'), coding.size());
    const std::string_view name = Trimmed(coding.substr(0, semicolon));
    if ((EqualIgnoringCase(name, "gzip") || name == "*") && WeightAllows(coding.substr(semicolon))) return true;
    at = end + 1;
  }
  return false;
}

HttpResponse Respond(const Site& site, const HttpRequest& request) {
  // Read-only: every other method is refused before the path is looked at.
  if (request.method != "GET" && request.method != "HEAD") return {405, {{"Allow", "GET, HEAD"}}, ""};
  HttpReply reply = site.Get(request.path);
  HttpResponse response{reply.status,
                        {{"Content-Type", std::move(reply.contentType)},
                         {"Cache-Control", "no-store"},
                         {"X-Content-Type-Options", "nosniff"},
                         {"Vary", "Accept-Encoding"}},
                        std::move(reply.body)};
  // Every reply is text (HTML, JSON, metrics, scripts): worth compressing.
  if (!response.body.empty() && AcceptsGzip(request.acceptEncoding)) {
    response.body = Gzipped(response.body);
    response.headers.emplace_back("Content-Encoding", "gzip");
  }
  return response;
}

}  // namespace kestra::web

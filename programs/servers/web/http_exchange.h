// kestra-web's answer to an HTTP request, as a plain function of the request:
// the methods it serves, the headers of every reply and gzip for clients that
// accept it. The server (http_server.cpp) only carries the bytes.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servers/web/site.h"

namespace kestra::web {

struct HttpRequest {
  std::string_view method;
  std::string_view path;            // decoded, without the query
  std::string_view acceptEncoding;  // the Accept-Encoding header, empty when absent
};

struct HttpResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // left out by the server for HEAD, its length still given
};

// GET and HEAD as the site answers them; any other method 405.
HttpResponse Respond(const Site& site, const HttpRequest& request);

// Whether an Accept-Encoding header lets gzip through (RFC 9110 12.5.3):
// named, or "*", with a weight other than 0.
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace kestra::web

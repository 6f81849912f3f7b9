// gzip (RFC 1952) of a reply body, by zlib.
#pragma once

#include <string>
#include <string_view>

namespace kestra::web {

// `text` as one gzip member, compressed at zlib's fastest level.
std::string Gzipped(std::string_view text);

}  // namespace kestra::web

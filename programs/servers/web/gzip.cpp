#include "servers/web/gzip.h"

#include <zlib.h>

#include <new>

namespace kestra::web {
namespace {

constexpr int kGzipWindow = 15 + 16;  // zlib's largest window, with a gzip header and trailer
constexpr int kMemoryLevel = 8;       // zlib's default
// A scrape's 100 KB shrink to 8.5 KB at the fastest level, in 0.9 ms; the
// default level saves 2 KB more for 2.2 ms, on the thread that serves everyone.
constexpr int kLevel = Z_BEST_SPEED;

}  // namespace

std::string Gzipped(std::string_view text) {
  z_stream stream{};
  if (deflateInit2(&stream, kLevel, Z_DEFLATED, kGzipWindow, kMemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
  std::string compressed(deflateBound(&stream, text.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
  stream.avail_out = static_cast<uInt>(compressed.size());
  // deflateBound leaves room for the whole text in one call.
  deflate(&stream, Z_FINISH);
  compressed.resize(stream.total_out);
  deflateEnd(&stream);
  return compressed;
}

}  // namespace kestra::web

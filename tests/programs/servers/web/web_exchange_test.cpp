// kestra-web's answers as HTTP replies, without sockets.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "servers/web/gzip.h"
#include "servers/web/http_exchange.h"

namespace kestra::web {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// zlib's reading of a gzip member, beside the writer under test.
std::string Gunzipped(const std::string& compressed) {
  z_stream stream{};
  // Window bits 15 plus 16 make zlib accept only a gzip wrapper, so a raw deflate or zlib stream
  // from the writer fails here instead of passing.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "inflateInit2 failed";
  // A single inflate call with Z_FINISH fills this 1 MiB buffer; a larger body never reaches
  // Z_STREAM_END and yields the failure text.
  std::string text(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(text.data());
  stream.avail_out = static_cast<uInt>(text.size());
  const int result = inflate(&stream, Z_FINISH);
  text.resize(stream.total_out);
  inflateEnd(&stream);
  // Any input left after the end of the stream means trailing bytes, which a lone gzip member must
  // not have.
  return result == Z_STREAM_END && stream.avail_in == 0 ? text : "not one whole gzip member";
}

class WebExchangeTest : public ::testing::Test {
 protected:
  WebExchangeTest()
      : clock(testing::kPreparedNow),
        site({{"0", testing::WritePreparedFolder(dir.path(), "0")}}, clock,
             std::string(KESTRA_SOURCE_DIR) + "/tests/programs/servers/web/chart-stub.js") {}

  // Declared before clock and site so that it exists when site's initializer writes the prepared
  // folder into dir.path().
  testing::TempDir dir;
  testing::FakeClock clock;
  Site site;
};

TEST_F(WebExchangeTest, RepliesCarryTheSiteAnswerAndTheirHeaders) {
  // HEAD is expected to carry the same status, headers and body as GET, and an unknown path's 404
  // gets the same four headers.
  for (const char* method : {"GET", "HEAD"}) {
    for (const char* path : {"/metrics", "/api/units", "/static/web.js", "/nothing"}) {
      const HttpReply expected = site.Get(path);
      const HttpResponse response = Respond(site, {method, path, ""});
      EXPECT_EQ(response.status, expected.status) << path;
      EXPECT_EQ(response.headers, (Headers{{"Content-Type", expected.contentType},
                                           {"Cache-Control", "no-store"},
                                           {"X-Content-Type-Options", "nosniff"},
                                           {"Vary", "Accept-Encoding"}}))
          << path;
      EXPECT_EQ(response.body, expected.body) << path;  // HEAD: the server sends its length only
    }
  }
}

TEST_F(WebExchangeTest, OnlyGetAndHeadAreServed) {
  // Methods are matched case-sensitively: "get" and an empty method get 405 like POST, and a gzip
  // request still gets no Content-Encoding.
  for (const char* method : {"POST", "PUT", "DELETE", "OPTIONS", "get", ""}) {
    const HttpResponse response = Respond(site, {method, "/metrics", "gzip"});
    EXPECT_EQ(response.status, 405) << method;
    EXPECT_EQ(response.headers, (Headers{{"Allow", "GET, HEAD"}})) << method;
    EXPECT_EQ(response.body, "") << method;
  }
}

TEST_F(WebExchangeTest, GzipForClientsThatAcceptIt) {
  for (const char* path : {"/metrics", "/", "/api/events", "/static/web.css", "/nothing"}) {
    const HttpResponse plain = Respond(site, {"GET", path, ""});
    const HttpResponse compressed = Respond(site, {"GET", path, "gzip, deflate, br"});
    // Compression adds exactly one header, placed last, and applies to 404 bodies too.
    EXPECT_EQ(compressed.headers.back(), (std::pair<std::string, std::string>{"Content-Encoding", "gzip"})) << path;
    EXPECT_EQ(compressed.headers.size(), plain.headers.size() + 1) << path;
    EXPECT_EQ(Gunzipped(compressed.body), plain.body) << path;
  }
  // The metrics text compresses to under a fifth of its plain size.
  EXPECT_LT(Respond(site, {"GET", "/metrics", "gzip"}).body.size(), site.Get("/metrics").body.size() / 5);
  // Even an empty body becomes a whole gzip member that inflates back to nothing.
  EXPECT_EQ(Gunzipped(Gzipped("")), "");
}

TEST(AcceptEncoding, GzipWhenNamedOrStarredWithAWeightAboveZero) {
  const struct {
    const char* header;
    bool gzip;
  } cases[] = {
      {"", false},
      {"gzip", true},
      {"GZip", true},
      {"gzip, deflate, br", true},                // Chromium
      {"deflate,gzip;q=1.0,*;q=0.5", true},
      {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
      {"*", true},
      {"identity", false},
      {"br", false},
      {"gzip;q=0", false},
      {"gzip ; q=0.000", false},
      {"gzip;q=0.001", true},
      {"x-gzip", false},
      {"gzipped", false},
      {"br, *;q=0", false},
  };
  // Tokens match case-insensitively and whole, so x-gzip and gzipped do not count; a weight of
  // zero with any number of zeros refuses, and "*" counts unless weighted zero.
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

}  // namespace
}  // namespace kestra::web

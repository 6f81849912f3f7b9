// kestra-web's answers as HTTP replies, and its server log, without sockets.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>

#include "support/fakes.h"
#include "support/prepared_folder.h"
#include "web/gzip.h"
#include "web/http_exchange.h"
#include "web/http_server.h"
#include "web/server_log.h"

namespace kestra::web {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// zlib's reading of a gzip member, beside the writer under test.
std::string Gunzipped(const std::string& compressed) {
  z_stream stream{};
  // Adding 16 to the 15-bit window makes zlib accept the gzip wrapper only, so a raw deflate or
  // zlib stream from the writer fails here.
  if (inflateInit2(&stream, 15 + 16) != Z_OK) return "inflateInit2 failed";
  // A single inflate call into 1 MiB: a body that unzips to more than that never reaches
  // Z_STREAM_END and is reported as not whole.
  std::string text(1 << 20, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  stream.next_out = reinterpret_cast<Bytef*>(text.data());
  stream.avail_out = static_cast<uInt>(text.size());
  const int result = inflate(&stream, Z_FINISH);
  text.resize(stream.total_out);
  inflateEnd(&stream);
  // Both checks matter: the member must end, and no bytes may follow it, so a second member or
  // trailing bytes leave avail_in above zero.
  return result == Z_STREAM_END && stream.avail_in == 0 ? text : "not one whole gzip member";
}

class WebExchangeTest : public ::testing::Test {
 protected:
  // Fields are built in their declared order, so dir exists before WritePreparedFolder writes into
  // it and clock exists before site takes it; reordering the fields would break this.
  WebExchangeTest()
      : clock(testing::kPreparedNow),
        site({{"0", testing::WritePreparedFolder(dir.path(), "0")}}, clock,
             std::string(KESTRA_SOURCE_DIR) + "/tests/tools/web/chart-stub.js") {}

  testing::TempDir dir;
  testing::FakeClock clock;
  Site site;
};

TEST_F(WebExchangeTest, RepliesCarryTheSiteAnswerAndTheirHeaders) {
  // An empty third field means no Accept-Encoding, so the body is never compressed and must equal
  // the site's own answer.
  for (const char* method : {"GET", "HEAD"}) {
    for (const char* path : {"/metrics", "/api/units", "/static/web.js", "/nothing"}) {
      const HttpReply expected = site.Get(path);
      const HttpResponse response = Respond(site, {method, path, ""});
      EXPECT_EQ(response.status, expected.status) << path;
      // Exactly these four headers, in this order, are added to the site's content type.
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
  // The method match is case-sensitive, so "get" is refused like POST, and even a client that
  // accepts gzip gets an empty 405 carrying only Allow.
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
    // The compressed reply must be the plain one with Content-Encoding appended last, and its body
    // must unzip to the plain body byte for byte, an unknown path included.
    const HttpResponse compressed = Respond(site, {"GET", path, "gzip, deflate, br"});
    EXPECT_EQ(compressed.headers.back(), (std::pair<std::string, std::string>{"Content-Encoding", "gzip"})) << path;
    EXPECT_EQ(compressed.headers.size(), plain.headers.size() + 1) << path;
    EXPECT_EQ(Gunzipped(compressed.body), plain.body) << path;
  }
  // Less than a fifth of the plain size shows that the writer really compresses; an empty input
  // must still give one valid member.
  EXPECT_LT(Respond(site, {"GET", "/metrics", "gzip"}).body.size(), site.Get("/metrics").body.size() / 5);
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
  // Matching is case-insensitive on whole tokens, so "x-gzip" and "gzipped" fail; a weight of
  // zero, with any number of zeros, turns gzip off, and "*" counts unless its own weight is zero.
  for (const auto& c : cases) EXPECT_EQ(AcceptsGzip(c.header), c.gzip) << c.header;
}

TEST(ServerLog, EachKindOnceAMinuteWithTheTime) {
  testing::FakeClock clock({2026, 5, 1, 12, 0, 0, 0});
  std::ostringstream out;
  ServerLog log(clock, out);
  // Steady time drives the once-a-minute rule, while the printed date comes from the fake wall
  // clock, which stays at noon.
  const ServerLog::Steady start;
  using std::chrono::seconds;
  log.Write("refused %s", "refused a", start);
  log.Write("refused %s", "refused b", start + seconds(59));  // a client's text makes no new kind
  log.Write("other", "other", start + seconds(59));
  // At exactly 60 s the kind is due again; the ESC, CR, LF and DEL bytes each print as '?', so one
  // entry stays on one line.
  log.Write("refused %s", "refused c\x1B[2J\r\n\x7F", start + seconds(60));
  EXPECT_EQ(out.str(),
            "2026-05-01 12:00:00 kestra-web: refused a\n"
            "2026-05-01 12:00:00 kestra-web: other\n"
            "2026-05-01 12:00:00 kestra-web: refused c?[2J???\n");
  // Many kinds at once: each still once, the oldest forgotten first.
  out.str("");
  // With kMaxKinds = N, the N + 1 new kinds push the older ones out of memory, so N + 1 lines are
  // written here.
  for (std::size_t i = 0; i < ServerLog::kMaxKinds + 1; ++i) {
    log.Write(std::to_string(i), std::to_string(i), start + seconds(61));
  }
  // "other" was written only 3 s earlier, so it prints again only because it was forgotten, which
  // gives the N + 2nd line.
  log.Write("other", "other", start + seconds(62));
  const std::string written = out.str();
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), ServerLog::kMaxKinds + 2);
}

// Each connection takes an open file: the cap in all leaves room under the
// limit for the files a reply reads.
TEST(ServerLimits, ConnectionsFitTheOpenFileLimit) {
  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  const struct {
    rlim_t soft;
    unsigned connections;
  } cases[] = {{1024, 960}, {2112, 2048}, {4096, 2048}, {65, 1}, {64, 1}};
  for (const auto& c : cases) {
    // Only the soft limit is lowered; a case above the hard limit is skipped, since a process
    // without privilege cannot raise it.
    if (c.soft > original.rlim_max) continue;
    rlimit files = original;
    files.rlim_cur = c.soft;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    EXPECT_EQ(ConnectionsWithinFileLimit(ServerLimits{}.connections), c.connections) << c.soft;
  }
  // Restoring the limit keeps later tests in this process from running with only 64 files.
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
}

}  // namespace
}  // namespace kestra::web

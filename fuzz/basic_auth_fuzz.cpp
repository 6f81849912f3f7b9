// Arbitrary bytes as an HTTP Basic Authorization header value: what the
// parser takes is a user without ':' and a password that, written again as
// a client writes them, read the same; the scheme is taken in any case and
// nothing else is; and the bytes as a stored hash have a bcrypt cost only
// when they have its form.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_require.h"
#include "support/basic_login.h"
#include "servers/web/basic_auth.h"

namespace {

using namespace kestra::web;
using kestra::fuzzing::Require;

bool StartsWithBasicScheme(std::string_view header) {
  constexpr std::string_view kScheme = "basic ";
  if (header.size() < kScheme.size()) return false;
  for (std::size_t at = 0; at < kScheme.size(); ++at) {
    if (std::tolower(static_cast<unsigned char>(header[at])) != kScheme[at]) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const std::optional<Credentials> credentials = ParseBasicAuthorization(header);
  if (credentials) {
    Require(StartsWithBasicScheme(header), "taken without the Basic scheme");
    Require(credentials->user.find(':') == std::string::npos, "a ':' in the user");
    Require((credentials->user.size() + 1 + credentials->password.size() + 2) / 3 * 4 <= header.size(),
            "more bytes than the header carries");
    const std::optional<Credentials> again =
        ParseBasicAuthorization(kestra::testing::BasicAuthorization(credentials->user, credentials->password));
    Require(again && again->user == credentials->user && again->password == credentials->password,
            "written again and read differently");
  }
  const int cost = BcryptCost(header);
  Require(cost == 0 || (cost >= 4 && cost <= 31 && header.size() == 60 && header.starts_with("$2")), "a cost");
  return 0;
}

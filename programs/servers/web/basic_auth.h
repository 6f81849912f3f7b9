// HTTP Basic authentication (RFC 7617) against bcrypt hashes, checked by the
// system's crypt (libxcrypt).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kestra::web {

// The challenge of a 401 reply (RFC 7617 section 2).
inline constexpr const char* kBasicChallenge = "Basic realm=\"kestra-web\", charset=\"UTF-8\"";

struct Credentials {
  std::string user;
  std::string password;
};

// The user and password of an Authorization header value "Basic BASE64";
// nothing for another scheme, bad base-64 or no ':' between them.
std::optional<Credentials> ParseBasicAuthorization(std::string_view header);

// The cost (4 to 31) of a bcrypt hash as crypt(3) writes it: "$2b$" (or 2a,
// 2x, 2y), the cost in two digits, "$", then 53 characters of bcrypt's
// base-64 alphabet (salt and hash). 0 when `hash` is not one.
int BcryptCost(std::string_view hash);

// Whether `password` hashes to the bcrypt `hash`, the outputs compared in
// constant time. Slow on purpose (bcrypt): never call it on the event loop.
bool PasswordMatches(const std::string& password, const std::string& hash);

}  // namespace kestra::web

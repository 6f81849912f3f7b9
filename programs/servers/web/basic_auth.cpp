/*
 * Reads an HTTP Basic Authorization header into a user and password, checks that a stored hash has
 * bcrypt's form, and checks a password against it with crypt_rn. Parsing is strict: the scheme
 * matches without regard to case, the token must be whole base-64 groups, and the credentials
 * split at the first ':'. The comparison of crypt's output with the stored hash ends early only
 * when their lengths differ.
 */
#include "servers/web/basic_auth.h"

#include <crypt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <memory>

namespace kestra::web {
namespace {

// The value 0..63 of a base-64 character (RFC 4648 section 4), or -1.
int Sextet(char c) {
  // Standard alphabet order: A–Z are 0–25, a–z 26–51 and digits 52–61; for example, 'c' gives 2 +
  // 26 = 28.
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Strict base-64: whole groups of four, '=' only as the last one or two.
std::optional<std::string> DecodeBase64(std::string_view text) {
  // An empty token passes here and decodes to an empty text, which has no ':' and is then refused
  // by ParseBasicAuthorization.
  if (text.size() % 4 != 0) return std::nullopt;
  // At most two trailing '=' count as padding; a third, or one anywhere else, is read as a
  // character below and fails.
  std::size_t padding = 0;
  while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  std::string bytes;
  std::uint32_t bits = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    // Padding positions count as zero bits so the group still yields three bytes, trimmed below;
    // for example, "TQ==" gives 'M' followed by two zero bytes before the trim.
    const int value = at >= text.size() - padding ? 0 : Sextet(text[at]);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    if (at % 4 == 3) {
      // Each four sextets make 24 bits, written out high byte first.
      for (int shift = 16; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((bits >> shift) & 0xFF));
      bits = 0;
    }
  }
  // Drops one byte per '='.
  bytes.resize(bytes.size() - padding);
  return bytes;
}

// Returns early on a length difference; texts of equal length are compared on every byte.
bool SameInConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t at = 0; at < a.size(); ++at) difference |= static_cast<unsigned char>(a[at] ^ b[at]);
  return difference == 0;
}

}  // namespace

std::optional<Credentials> ParseBasicAuthorization(std::string_view header) {
  // Compared against each header byte after lowering it, so "BASIC " and "Basic " both match; the
  // space is part of the scheme.
  constexpr std::string_view kScheme = "basic ";
  if (header.size() < kScheme.size()) return std::nullopt;
  for (std::size_t at = 0; at < kScheme.size(); ++at) {
    if (std::tolower(static_cast<unsigned char>(header[at])) != kScheme[at]) return std::nullopt;
  }
  std::string_view token = header.substr(kScheme.size());
  // Only spaces are skipped; a tab or other blank stays and makes the base-64 fail.
  token.remove_prefix(std::min(token.find_first_not_of(' '), token.size()));
  const std::optional<std::string> decoded = DecodeBase64(token);
  if (!decoded) return std::nullopt;
  // Split at the first colon, so the user cannot contain one but the password may.
  const std::size_t colon = decoded->find(':');
  if (colon == std::string::npos) return std::nullopt;
  return Credentials{decoded->substr(0, colon), decoded->substr(colon + 1)};
}

int BcryptCost(std::string_view hash) {
  // Bcrypt's own base-64 alphabet; the 53 characters after the third '$' must all come from it.
  constexpr std::string_view kAlphabet = "./ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  const auto digit = [hash](std::size_t at) { return std::isdigit(static_cast<unsigned char>(hash[at])) != 0; };
  // The size test comes first so indexes 2 to 6 are in range; for example, "$2b$12$" followed by
  // 53 alphabet characters gives cost 12.
  if (hash.size() != 60 || !hash.starts_with("$2") || std::string_view("abxy").find(hash[2]) == std::string_view::npos ||
      hash[3] != '$' || hash[6] != '$' || !digit(4) || !digit(5)) {
    return 0;
  }
  const int cost = (hash[4] - '0') * 10 + (hash[5] - '0');
  // A cost outside 4..31, or any character outside the alphabet, gives 0 just as a malformed
  // prefix does.
  return cost >= 4 && cost <= 31 && hash.find_first_not_of(kAlphabet, 7) == std::string_view::npos ? cost : 0;
}

bool PasswordMatches(const std::string& password, const std::string& hash) {
  // crypt reads the password up to a NUL: one inside would cut it short.
  if (password.find('\0') != std::string::npos) return false;
  const auto work = std::make_unique<crypt_data>();  // about 32 KiB: not on the stack
  // The stored hash is the setting, so the salt and cost come from it; a null output means crypt
  // could not hash.
  const char* output = crypt_rn(password.c_str(), hash.c_str(), work.get(), sizeof(crypt_data));
  // A match means crypt reproduced the stored hash exactly.
  return output != nullptr && SameInConstantTime(output, hash);
}

}  // namespace kestra::web

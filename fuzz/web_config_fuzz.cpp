// Arbitrary bytes as kestra-web's web configuration, the files it may name
// (server.crt, server.key, ca.crt) a test certificate and its key: a fault
// leaves the configuration untouched and says why on one line without
// control bytes; what is read keeps the rules of the keys that go together
// (a bcrypt hash per user, min_version at most max_version, a client
// authority exactly where client certificates are asked for and checked),
// and reading it again gives the same.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "fuzz_require.h"
#include "servers/web/basic_auth.h"
#include "servers/web/web_config.h"

namespace {

using namespace kestra::web;
using kestra::fuzzing::Require;

// A self-signed test certificate, for 100 years, and its key (P-256), made
// for this target alone.
constexpr const char* kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBdDCCARugAwIBAgIUQHJicIacpDfl0rzESUKkopvOs+gwCgYIKoZIzj0EAwIw
DzENMAsGA1UEAwwEZnV6ejAgFw0yNjEyMTcyMjUxNTVaGA8yMTI2MTEyMzIyNTE1
NVowDzENMAsGA1UEAwwEZnV6ejBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABHCe
s2p6OP5S4N0kHMPIhjGvvvHflBB74pg/SeChaeRCEFH2RhSIRBiV943qlhhwLGz3
WTZUl7IKsh3nCfWo5OyjUzBRMB0GA1UdDgQWBBRT3hDU3GaAoKJNKSH0RVaL9RzF
NDAfBgNVHSMEGDAWgBRT3hDU3GaAoKJNKSH0RVaL9RzFNDAPBgNVHRMBAf8EBTAD
AQH/MAoGCCqGSM49BAMCA0cAMEQCIHMmaqMLB62wbZyEmnWPCPQsu7l9UmWedKjX
MYs7gyy0AiALazJgRwXn4nsVKnmtLUDzg3uNSpbEWjgbF6/TDXnM3g==
-----END CERTIFICATE-----
)";
constexpr const char* kKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgEZ0o7Hc4fdiamODy
rXH9Oj4FOqHdioKEW9OjthXez5ehRANCAARwnrNqejj+UuDdJBzDyIYxr77x35QQ
e+KYP0ngoWnkQhBR9kYUiEQYlfeN6pYYcCxs91k2VJeyCrId5wn1qOTs
-----END PRIVATE KEY-----
)";
constexpr const char* kFolder = "/etc/kestra/";

bool ReadTestFile(const std::string& path, std::string& text, std::string& error) {
  static const std::map<std::string, std::string> kFiles = {{std::string(kFolder) + "server.crt", kCertificate},
                                                            {std::string(kFolder) + "ca.crt", kCertificate},
                                                            {std::string(kFolder) + "server.key", kKey}};
  const auto file = kFiles.find(path);
  if (file == kFiles.end()) {
    error = path + ": cannot be read: No such file or directory";
    return false;
  }
  text = file->second;
  return true;
}

bool OnOneLine(const std::string& text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

bool SameConfig(const WebConfig& a, const WebConfig& b) {
  if (a.users != b.users || a.tls.has_value() != b.tls.has_value()) return false;
  if (!a.tls) return true;
  return a.tls->certPem == b.tls->certPem && a.tls->keyPem == b.tls->keyPem &&
         a.tls->clientCaPem == b.tls->clientCaPem && a.tls->clientAuth == b.tls->clientAuth &&
         a.tls->minVersion == b.tls->minVersion && a.tls->maxVersion == b.tls->maxVersion;
}

void CheckTls(const TlsServerConfig& tls) {
  Require(tls.certPem == kCertificate && tls.keyPem == kKey, "a certificate or key not of the files named");
  Require(tls.minVersion <= tls.maxVersion, "min_version above max_version");
  Require(!VerifiesClientCertificates(tls.clientAuth) || !tls.clientCaPem.empty(), "a check without an authority");
  Require(tls.clientCaPem.empty() || tls.clientAuth != ClientAuth::kNone, "an authority that nothing asks for");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const WebConfig untouched{std::nullopt, {{"untouched", "-"}}};
  WebConfig config = untouched;
  std::string error;
  if (!ParseWebConfig(text, kFolder, ReadTestFile, config, error)) {
    Require(!error.empty() && OnOneLine(error), "a fault not said on one line");
    Require(SameConfig(config, untouched), "a configuration changed by a fault");
    return 0;
  }
  for (const auto& [user, hash] : config.users) Require(BcryptCost(hash) != 0, "a user without a bcrypt hash");
  if (config.tls) CheckTls(*config.tls);
  WebConfig again;
  Require(ParseWebConfig(text, kFolder, ReadTestFile, again, error) && SameConfig(config, again),
          "read again differently");
  return 0;
}

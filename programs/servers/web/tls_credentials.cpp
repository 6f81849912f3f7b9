/*
 * Checks the web configuration's TLS part with GnuTLS and builds its priority string:
 * CheckTlsCredentials loads the PEM texts into throwaway credentials to surface errors, and
 * TlsPriorities turns the version range into text.
 */
#include "servers/web/tls_credentials.h"

#include <gnutls/gnutls.h>

#include <memory>

namespace kestra::web {
namespace {

// The datum points into `text`'s own buffer without copying, so the string must outlive every use
// of it within the call.
gnutls_datum_t Datum(const std::string& text) {
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())), static_cast<unsigned>(text.size())};
}

struct FreeCredentials {
  void operator()(gnutls_certificate_credentials_t credentials) const { gnutls_certificate_free_credentials(credentials); }
};

}  // namespace

bool CheckTlsCredentials(const TlsServerConfig& config, std::string& error) {
  gnutls_certificate_credentials_t raw = nullptr;
  if (gnutls_certificate_allocate_credentials(&raw) < 0) {
    error = "TLS credentials: out of memory";
    return false;
  }
  // Frees the credentials on every return below; they serve only to test loading and are not kept.
  const std::unique_ptr<gnutls_certificate_credentials_st, FreeCredentials> credentials(raw);
  const gnutls_datum_t cert = Datum(config.certPem);
  const gnutls_datum_t key = Datum(config.keyPem);
  if (const int status = gnutls_certificate_set_x509_key_mem2(raw, &cert, &key, GNUTLS_X509_FMT_PEM, nullptr, 0);
      status < 0) {
    error = std::string("cert_file and key_file: ") + gnutls_strerror(status);
    return false;
  }
  if (config.clientCaPem.empty()) return true;
  const gnutls_datum_t authority = Datum(config.clientCaPem);
  const int loaded = gnutls_certificate_set_x509_trust_mem(raw, &authority, GNUTLS_X509_FMT_PEM);
  // The trust call returns how many certificates it loaded: negative is a GnuTLS error, zero a
  // file with none, and both are refused.
  if (loaded <= 0) {
    error = std::string("client_ca_file: ") + (loaded < 0 ? gnutls_strerror(loaded) : "no certificate in it");
    return false;
  }
  return true;
}

std::string TlsPriorities(const TlsServerConfig& config) {
  constexpr const char* kVersions[] = {"+VERS-TLS1.0", "+VERS-TLS1.1", "+VERS-TLS1.2", "+VERS-TLS1.3"};
  // -VERS-ALL drops every version, so only those added in the loop are allowed; each TlsVersion's
  // integer value indexes kVersions, so the enum's order must match the array's.
  std::string priorities = "NORMAL:-VERS-ALL";
  for (int version = static_cast<int>(config.minVersion); version <= static_cast<int>(config.maxVersion); ++version) {
    priorities += std::string(":") + kVersions[version];
  }
  return priorities;
}

}  // namespace kestra::web

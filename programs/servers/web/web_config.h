// The web configuration of kestra-web (--web-config FILE), in the exporters'
// convention: HTTPS under `tls_server_config`, logins under
// `basic_auth_users` (user: bcrypt hash). Without it, plain HTTP and no login.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace kestra::web {

// Who must show a client certificate, and whether it is checked against the
// client authority (client_auth_type).
enum class ClientAuth { kNone, kRequest, kRequireAny, kVerifyIfGiven, kRequireAndVerify };

enum class TlsVersion { kTls10, kTls11, kTls12, kTls13 };

// HTTPS with its files already read, as PEM texts.
struct TlsServerConfig {
  std::string certPem;
  std::string keyPem;
  std::string clientCaPem;  // empty without client_ca_file
  ClientAuth clientAuth = ClientAuth::kNone;
  TlsVersion minVersion = TlsVersion::kTls12;
  TlsVersion maxVersion = TlsVersion::kTls13;
};

struct WebConfig {
  std::optional<TlsServerConfig> tls;        // plain HTTP when absent
  std::map<std::string, std::string> users;  // user: bcrypt hash; no login asked when empty
};

// Reads a file that the configuration names: true with its bytes in `text`,
// or false with `error` = "PATH: cannot be read: reason".
using FileReader = std::function<bool(const std::string& path, std::string& text, std::string& error)>;

// The web configuration in `text`, the files it names read by `read`,
// relative to `folder` ("" or ending in '/'); checks that the certificate,
// its key and the client authority load. False with `error` = the reason
// when anything is wrong, `config` then untouched.
bool ParseWebConfig(const std::string& text, const std::string& folder, const FileReader& read, WebConfig& config,
                    std::string& error);

// Reads the web configuration at `path`, the files it names relative to its
// folder, and checks that the certificate, its key and the client authority
// load. False with `error` = "PATH: reason" when anything is wrong.
bool ReadWebConfig(const std::string& path, WebConfig& config, std::string& error);

// Whether users other than the file's owner and group may read it: it holds
// the logins' hashes, for root and the group kestra alone.
bool ReadableByOthers(const std::string& path);

// Whether client certificates are checked against the client authority.
bool VerifiesClientCertificates(ClientAuth auth);

}  // namespace kestra::web

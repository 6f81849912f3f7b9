/*
 * Reads kestra-web's YAML web configuration into a WebConfig. ReadWebConfig reads the file and
 * derives its folder, ParseWebConfig escapes control bytes in any error, and ParseText loads the
 * YAML, checks the top-level keys, then lets ParseTls and ParseUsers fill a fresh WebConfig that
 * replaces the caller's only when every step passes. Files named under tls_server_config are read
 * through the given FileReader, relative to the configuration's folder, then tried with GnuTLS.
 * Every failure returns false with one message naming the key and the cause.
 */
#include "servers/web/web_config.h"

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

#include "shared/server_log.h"
#include "servers/web/basic_auth.h"
#include "servers/web/tls_credentials.h"

namespace kestra::web {
namespace {

using Keys = std::map<std::string, YAML::Node>;

// Keys of the convention that kestra-web does not serve: it speaks HTTP/1.1,
// with the ciphers and curves GnuTLS chooses.
constexpr std::string_view kUnsupportedKeys[] = {"cipher_suites", "curve_preferences", "prefer_server_cipher_suites",
                                                 "http_server_config"};

// Texts accepted for client_auth_type, matched exactly and case-sensitively by Choose.
constexpr std::pair<std::string_view, ClientAuth> kClientAuths[] = {
    {"NoClientCert", ClientAuth::kNone},
    {"RequestClientCert", ClientAuth::kRequest},
    {"RequireAnyClientCert", ClientAuth::kRequireAny},
    {"VerifyClientCertIfGiven", ClientAuth::kVerifyIfGiven},
    {"RequireAndVerifyClientCert", ClientAuth::kRequireAndVerify},
};

constexpr std::pair<std::string_view, TlsVersion> kTlsVersions[] = {
    {"TLS10", TlsVersion::kTls10},
    {"TLS11", TlsVersion::kTls11},
    {"TLS12", TlsVersion::kTls12},
    {"TLS13", TlsVersion::kTls13},
};

// Joins the names with ", ": {"TLS12", "TLS13"} gives "TLS12, TLS13".
std::string Listed(const auto& names) {
  std::string list;
  for (const auto& name : names) list += (list.empty() ? "" : ", ") + std::string(name);
  return list;
}

// The value named `text` in `table`, or an error listing the choices.
template <typename Value, std::size_t size>
bool Choose(const std::pair<std::string_view, Value> (&table)[size], const std::string& key, const std::string& text,
            Value& value, std::string& error) {
  // The names are needed only for the error, reached after every entry was passed, so it lists
  // them all.
  std::vector<std::string_view> names;
  for (const auto& [name, choice] : table) {
    if (name == text) {
      value = choice;
      return true;
    }
    names.push_back(name);
  }
  error = key + ": unknown value '" + text + "' (" + Listed(names) + ")";
  return false;
}

// The keys of the mapping `node` (nothing when it is empty), each one of
// `known`, none twice.
bool KeysOf(const YAML::Node& node, const std::string& where, const std::vector<std::string_view>& known, Keys& keys,
            std::string& error) {
  // A null node, meaning an absent key or one with nothing after it, gives no keys and succeeds.
  if (node.IsNull()) return true;
  if (!node.IsMap()) {
    error = where + ": not a mapping of keys";
    return false;
  }
  for (const auto& entry : node) {
    const std::string key = entry.first.Scalar();
    // Unsupported keys are tested before unknown ones so they get their own message; this holds at
    // both levels that call KeysOf.
    if (std::find(std::begin(kUnsupportedKeys), std::end(kUnsupportedKeys), key) != std::end(kUnsupportedKeys)) {
      error = key + ": not supported by kestra-web";
      return false;
    }
    if (std::find(known.begin(), known.end(), key) == known.end()) {
      error = "unknown key '" + key + "' in " + where + " (" + Listed(known) + ")";
      return false;
    }
    // emplace fails when the key is already in the map, which is how a key written twice is
    // caught.
    if (!keys.emplace(key, entry.second).second) {
      error = key + ": given twice";
      return false;
    }
  }
  return true;
}

// The text of `key`; empty when absent or null.
bool TextOf(const Keys& keys, const std::string& key, std::string& text, std::string& error) {
  const auto found = keys.find(key);
  // A null value counts as absent, so "cert_file:" with nothing after it leaves `text` empty.
  if (found == keys.end() || found->second.IsNull()) return true;
  if (!found->second.IsScalar()) {
    error = key + ": not a text";
    return false;
  }
  text = found->second.Scalar();
  return true;
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  if (file) bytes << file.rdbuf();
  // Only a failed open or a bad stream is an error; an empty file reads as empty text.
  if (!file || file.bad()) {
    error = path + ": cannot be read: " + std::strerror(errno);
    return false;
  }
  text = bytes.str();
  return true;
}

// A file named by the configuration: relative to its folder.
bool ReadNamedFile(const std::string& folder, const FileReader& read, const std::string& key, const std::string& name,
                   std::string& text, std::string& error) {
  // An empty name means the key was not given: nothing is read and `text` stays empty.
  if (name.empty()) return true;
  // A relative name gets the configuration's folder prefixed: with /etc/kestra/web.yml, cert_file
  // tls/cert.pem reads /etc/kestra/tls/cert.pem, and a failure reads "cert_file
  // /etc/kestra/tls/cert.pem: cannot be read: ...".
  if (!read(name.front() == '/' ? name : folder + name, text, error)) {
    error = key + " " + error;
    return false;
  }
  return true;
}

// The rules of the keys that go together.
bool CheckTlsKeys(const std::string& cert, const std::string& key, const std::string& clientCa,
                  const std::string& authName, ClientAuth auth, std::string& error) {
  // The first broken rule sets the message; success is read from `error` staying empty, so it must
  // arrive empty.
  if (cert.empty()) error = "tls_server_config: cert_file missing";
  else if (key.empty()) error = "tls_server_config: key_file missing";
  else if (!clientCa.empty() && auth == ClientAuth::kNone)
    error = "client_ca_file given without a client_auth_type that asks for client certificates";
  else if (clientCa.empty() && VerifiesClientCertificates(auth))
    error = "client_auth_type " + authName + " needs client_ca_file, the authority that signs the client certificates";
  return error.empty();
}

// `tls_server_config`: none of cert_file, key_file, client_auth_type and
// client_ca_file means plain HTTP.
bool ParseTls(const YAML::Node& node, const std::string& folder, const FileReader& read,
              std::optional<TlsServerConfig>& tls, std::string& error) {
  Keys keys;
  if (!KeysOf(node, "tls_server_config",
              {"cert_file", "key_file", "client_auth_type", "client_ca_file", "min_version", "max_version"}, keys,
              error)) {
    return false;
  }
  std::string cert, key, auth, clientCa, minVersion, maxVersion;
  if (!TextOf(keys, "cert_file", cert, error) || !TextOf(keys, "key_file", key, error) ||
      !TextOf(keys, "client_auth_type", auth, error) || !TextOf(keys, "client_ca_file", clientCa, error) ||
      !TextOf(keys, "min_version", minVersion, error) || !TextOf(keys, "max_version", maxVersion, error)) {
    return false;
  }
  TlsServerConfig config;
  // An empty text skips Choose and keeps TlsServerConfig's own value.
  if ((!auth.empty() && !Choose(kClientAuths, "client_auth_type", auth, config.clientAuth, error)) ||
      (!minVersion.empty() && !Choose(kTlsVersions, "min_version", minVersion, config.minVersion, error)) ||
      (!maxVersion.empty() && !Choose(kTlsVersions, "max_version", maxVersion, config.maxVersion, error))) {
    return false;
  }
  // Without any of these four keys `tls` stays empty for plain HTTP, even when min_version or
  // max_version were given and accepted above.
  if (cert.empty() && key.empty() && auth.empty() && clientCa.empty()) return true;
  // Compares the enum values, so it relies on their order following the versions.
  if (config.minVersion > config.maxVersion) {
    error = "min_version " + minVersion + " is above max_version " + (maxVersion.empty() ? "TLS13" : maxVersion);
    return false;
  }
  // Files are read only once the keys agree, and GnuTLS sees them only once all are read; `tls` is
  // set only when all pass.
  if (!CheckTlsKeys(cert, key, clientCa, auth, config.clientAuth, error) ||
      !ReadNamedFile(folder, read, "cert_file", cert, config.certPem, error) ||
      !ReadNamedFile(folder, read, "key_file", key, config.keyPem, error) ||
      !ReadNamedFile(folder, read, "client_ca_file", clientCa, config.clientCaPem, error) ||
      !CheckTlsCredentials(config, error)) {
    return false;
  }
  tls = std::move(config);
  return true;
}

bool ParseUsers(const YAML::Node& node, std::map<std::string, std::string>& users, std::string& error) {
  if (node.IsNull()) return true;
  if (!node.IsMap()) {
    error = "basic_auth_users: not a mapping of user: bcrypt hash";
    return false;
  }
  for (const auto& entry : node) {
    const std::string user = entry.first.Scalar();
    // A BcryptCost of zero is taken as not a bcrypt hash; a non-scalar value is refused the same
    // way.
    if (!entry.second.IsScalar() || BcryptCost(entry.second.Scalar()) == 0) {
      error = "basic_auth_users: the password of '" + user + "' is not a bcrypt hash ($2y$10$... as htpasswd -nbBC 10 writes)";
      return false;
    }
    // A user name already in `users` fails here.
    if (!users.emplace(user, entry.second.Scalar()).second) {
      error = "basic_auth_users: '" + user + "' given twice";
      return false;
    }
  }
  return true;
}

bool ParseText(const std::string& text, const std::string& folder, const FileReader& read, WebConfig& config,
               std::string& error) {
  YAML::Node root;
  try {
    root = YAML::Load(text);
  } catch (const YAML::Exception& problem) {
    error = "line " + std::to_string(problem.mark.line + 1) + ": " + problem.msg;
    return false;
  }
  Keys keys;
  if (!KeysOf(root, "the web configuration", {"tls_server_config", "basic_auth_users"}, keys, error)) return false;
  WebConfig parsed;
  // keys[...] inserts a default YAML::Node for an absent key, which is null, so an absent section
  // takes the empty path of ParseTls or ParseUsers.
  if (!ParseTls(keys["tls_server_config"], folder, read, parsed.tls, error) ||
      !ParseUsers(keys["basic_auth_users"], parsed.users, error)) {
    return false;
  }
  // Only now is the caller's config replaced; any failure above leaves it as it was.
  config = std::move(parsed);
  return true;
}

}  // namespace

// Only these two modes need client_ca_file, as CheckTlsKeys enforces.
bool VerifiesClientCertificates(ClientAuth auth) {
  return auth == ClientAuth::kVerifyIfGiven || auth == ClientAuth::kRequireAndVerify;
}

bool ReadableByOthers(const std::string& path) {
  std::error_code error;
  // A failed status, such as a missing file, gives false and so no warning; only the others-read
  // bit is tested, not the group's.
  const std::filesystem::perms permissions = std::filesystem::status(path, error).permissions();
  return !error && (permissions & std::filesystem::perms::others_read) != std::filesystem::perms::none;
}

bool ParseWebConfig(const std::string& text, const std::string& folder, const FileReader& read, WebConfig& config,
                    std::string& error) {
  if (ParseText(text, folder, read, config, error)) return true;
  error = servers::WithControlBytesEscaped(error);  // it may quote the file's bytes, or the YAML parser's reading of them
  return false;
}

bool ReadWebConfig(const std::string& path, WebConfig& config, std::string& error) {
  std::string text;
  if (!ReadText(path, text, error)) return false;
  const std::size_t slash = path.rfind('/');
  // The folder keeps its trailing slash, /etc/kestra/web.yml giving /etc/kestra/; a bare name
  // gives "", so named files resolve against the working directory.
  const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  // ReadText is the FileReader here, so named files are read the same way as the configuration
  // itself.
  if (!ParseWebConfig(text, folder, ReadText, config, error)) {
    error = path + ": " + error;
    return false;
  }
  return true;
}

}  // namespace kestra::web

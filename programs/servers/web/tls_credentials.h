// What GnuTLS, the TLS library of kestra-web's server, makes of the web
// configuration's TLS part.
#pragma once

#include <string>

#include "servers/web/web_config.h"

namespace kestra::web {

// Whether the certificate and its key load and belong together, and the
// client authority (when given) holds at least one certificate. False with
// `error` saying which file is wrong and why.
bool CheckTlsCredentials(const TlsServerConfig& config, std::string& error);

// The GnuTLS priority string that allows the versions from min_version to
// max_version and no other.
std::string TlsPriorities(const TlsServerConfig& config);

}  // namespace kestra::web

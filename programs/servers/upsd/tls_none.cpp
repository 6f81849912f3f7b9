// A build without a TLS library (the Windows one): nothing loads, so no
// connection ever gets a TLS layer and STARTTLS stays not configured.
#include "servers/upsd/tls.h"

namespace kestra::upsd {

bool TlsBuilt() { return false; }

std::unique_ptr<TlsContext> LoadTlsContext(const TlsFiles&, std::string& error) {
  error = "this build of kestra-upsd has no TLS";
  return nullptr;
}

std::unique_ptr<TlsLayer> MakeTlsLayer(asio::ip::tcp::socket, TlsContext&) { return nullptr; }

}  // namespace kestra::upsd

// TLS for STARTTLS (RFC 9271): the server's credentials, and the layer a
// connection puts over its socket once a client asked for it. Built on
// Asio's SSL over OpenSSL (tls_openssl.cpp); a build without a TLS library
// (the Windows one) has tls_none.cpp instead, where nothing loads, so that
// STARTTLS stays not configured.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <asio/buffer.hpp>
#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>

namespace kestra::upsd {

// Whether this build can serve TLS at all.
bool TlsBuilt();

// PEM files: the server's certificate (with its chain), its private key, and
// the authority whose certificates clients must show (empty: none asked).
struct TlsFiles {
  std::string certificate;
  std::string key;
  std::string clientAuthority;
};

// The server's side of TLS 1.2 and later, from its files.
class TlsContext {
 public:
  virtual ~TlsContext() = default;
  // Clients must show a certificate of the authority before they log in.
  virtual bool clientCertificateRequired() const = 0;
};

// Reads `files`; nothing, with `error` naming the file and what is wrong with
// it (never a byte of the key), when one cannot be read or they do not fit.
std::unique_ptr<TlsContext> LoadTlsContext(const TlsFiles& files, std::string& error);

// One connection's TLS over the socket it took.
class TlsLayer {
 public:
  using Done = std::function<void(const asio::error_code&, std::size_t)>;

  virtual ~TlsLayer() = default;
  // The server's handshake; then ReadSome and Write carry the protocol.
  virtual void Handshake(std::function<void(const asio::error_code&)> done) = 0;
  virtual void ReadSome(asio::mutable_buffer into, Done done) = 0;
  virtual void Write(asio::const_buffer bytes, Done done) = 0;  // all of them
  // The client showed a certificate that the client authority signed.
  virtual bool peerCertified() const = 0;
  virtual asio::ip::tcp::socket& socket() = 0;
};

std::unique_ptr<TlsLayer> MakeTlsLayer(asio::ip::tcp::socket socket, TlsContext& context);

}  // namespace kestra::upsd

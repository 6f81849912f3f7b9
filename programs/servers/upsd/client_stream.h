// A client connection's bytes: on the TCP socket, and after STARTTLS through
// the TLS layer over it. The connection reads and writes through it alike.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

#include <asio/buffer.hpp>
#include <asio/error_code.hpp>
#include <asio/ip/tcp.hpp>

#include "servers/upsd/tls.h"

namespace kestra::upsd {

class ClientStream {
 public:
  using Done = std::function<void(const asio::error_code&, std::size_t)>;

  explicit ClientStream(asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}

  void ReadSome(asio::mutable_buffer into, Done done);
  void Write(asio::const_buffer bytes, Done done);  // all of them

  // Puts TLS over the socket: the server's handshake, then `done`. Only
  // once, with no read or write under way.
  void StartTls(TlsContext& context, std::function<void(const asio::error_code&)> done);
  bool encrypted() const { return tls_ != nullptr; }
  // TLS is on and the client showed a certificate the client authority signed.
  bool peerCertified() const { return tls_ && tls_->peerCertified(); }

  // Ends the connection at once (no TLS close_notify: nothing waits for the client).
  void Close();

  asio::ip::tcp::socket& socket() { return tls_ ? tls_->socket() : socket_; }

 private:
  asio::ip::tcp::socket socket_;  // until TLS takes it
  std::unique_ptr<TlsLayer> tls_;
};

}  // namespace kestra::upsd

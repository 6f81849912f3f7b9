/*
 * Routes a connection's reads and writes to the TCP socket, or through the TLS layer once StartTls
 * has moved the socket into it.
 */
#include "servers/upsd/client_stream.h"

#include <asio/write.hpp>

namespace kestra::upsd {

void ClientStream::ReadSome(asio::mutable_buffer into, Done done) {
  if (tls_) return tls_->ReadSome(into, std::move(done));
  socket_.async_read_some(into, std::move(done));
}

void ClientStream::Write(asio::const_buffer bytes, Done done) {
  if (tls_) return tls_->Write(bytes, std::move(done));
  asio::async_write(socket_, bytes, std::move(done));
}

void ClientStream::StartTls(TlsContext& context, std::function<void(const asio::error_code&)> done) {
  // After this move, socket_ is empty, so socket() and Close() reach the TCP socket through the
  // layer instead.
  tls_ = MakeTlsLayer(std::move(socket_), context);
  tls_->Handshake(std::move(done));
}

void ClientStream::Close() {
  asio::error_code ignored;
  socket().shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket().close(ignored);
}

}  // namespace kestra::upsd

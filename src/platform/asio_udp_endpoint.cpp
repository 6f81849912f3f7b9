#include "platform/asio_udp_endpoint.h"

#include <algorithm>
#include <utility>

namespace kestra::platform {

using asio::ip::udp;

AsioUdpEndpoint::AsioUdpEndpoint(asio::io_context& io, ReceiveHandler onReceive)
    : socket_(io), onReceive_(std::move(onReceive)) {}

bool AsioUdpEndpoint::Bind(std::uint16_t port, std::string& error) {
  asio::error_code ec;
  socket_.close(ec);  // a receive still pending ends with operation_aborted
  udp::socket fresh(socket_.get_executor());
  fresh.open(udp::v4(), ec);
  if (!ec) fresh.bind(udp::endpoint(udp::v4(), port), ec);
  if (ec) {
    error = ec.message();
    port_ = 0;
    return false;
  }
  port_ = fresh.local_endpoint(ec).port();
  socket_ = std::move(fresh);
  StartReceive();
  return true;
}

void AsioUdpEndpoint::Send(std::string_view host, std::uint16_t port,
                           std::span<const std::uint8_t> bytes) {
  std::uint32_t address = 0;
  if (!socket_.is_open() || !ParseIpv4(host, address)) return;
  asio::error_code ignored;
  socket_.send_to(asio::buffer(bytes.data(), bytes.size()),
                  udp::endpoint(asio::ip::address_v4(address), port), 0, ignored);
}

void AsioUdpEndpoint::StartReceive() {
  socket_.async_receive_from(
      asio::buffer(buffer_), sender_, [this](const asio::error_code& ec, std::size_t size) {
        if (ec == asio::error::operation_aborted || !socket_.is_open()) return;
        // Winsock reports a datagram longer than the buffer as message_size
        // with the buffer filled: it is delivered cut, as on POSIX systems.
        const bool cut = ec == asio::error::message_size && size > 0;
        if (!ec || cut) {
          onReceive_(std::span<const std::uint8_t>(buffer_.data(), std::min(size, buffer_.size())),
                     sender_.address().to_v4().to_string());
        }
        StartReceive();
      });
}

}  // namespace kestra::platform

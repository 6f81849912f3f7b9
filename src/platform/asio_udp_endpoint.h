// The UDP endpoint on a standalone Asio socket.
#pragma once

#include <array>
#include <functional>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "platform/udp_endpoint.h"

namespace kestra::platform {

class AsioUdpEndpoint final : public UdpEndpoint {
 public:
  // Called on the loop's thread for every datagram, with at most 512 bytes
  // and the sender's dotted IPv4 text.
  using ReceiveHandler = std::function<void(std::span<const std::uint8_t>, const std::string&)>;

  AsioUdpEndpoint(asio::io_context& io, ReceiveHandler onReceive);

  bool Bind(std::uint16_t port, std::string& error) override;
  std::uint16_t port() const override { return port_; }
  void Send(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) override;

 private:
  void StartReceive();

  asio::ip::udp::socket socket_;
  ReceiveHandler onReceive_;
  std::array<std::uint8_t, kMaxDatagram> buffer_{};
  asio::ip::udp::endpoint sender_;
  std::uint16_t port_ = 0;
};

}  // namespace kestra::platform

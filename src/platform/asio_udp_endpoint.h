// The UDP endpoint on a standalone Asio socket.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "platform/udp_endpoint.h"
#include "platform/udp_receive.h"

namespace kestra::platform {

class AsioUdpEndpoint final : public UdpEndpoint {
 public:
  // Called on the loop's thread for every datagram, with at most 512 bytes
  // and the sender's dotted IPv4 text.
  using ReceiveHandler = std::function<void(std::span<const std::uint8_t>, const std::string&)>;

  // Datagrams are taken in batches; one wake-up takes at most kMaxPerWakeUp
  // of them or spends kWakeUpBudget, whichever ends first, and a tick that
  // falls due meanwhile runs before the next batch.
  static constexpr std::size_t kMaxPerWakeUp = 64;
  static constexpr std::chrono::microseconds kWakeUpBudget{2000};
  // Room for a few hundred milliseconds of a flood of small datagrams.
  static constexpr int kReceiveBufferBytes = 4 << 20;

  AsioUdpEndpoint(asio::io_context& io, ReceiveHandler onReceive);

  bool Bind(std::uint16_t port, std::string& error) override;
  std::uint16_t port() const override { return port_; }
  void Send(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) override;

 private:
  void WaitForDatagrams();
  void TakeWaiting(std::uint64_t socketGeneration);

  asio::ip::udp::socket socket_;
  ReceiveHandler onReceive_;
  std::array<ReceivedDatagram, 16> batch_{};
  // Counts binds, so that a batch continued after a rebind stops.
  std::uint64_t generation_ = 0;
  std::uint16_t port_ = 0;
};

}  // namespace kestra::platform

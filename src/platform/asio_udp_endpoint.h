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
  // A wake-up costs more than the handling of a datagram, and the loop is
  // woken by every arrival while it waits. So when a wake-up finds several
  // datagrams waiting (they come faster than the loop wakes), the thread
  // sleeps kGatherPause before it takes the next ones: a flood is taken in
  // batches of dozens, and a tick falling due waits at most that much more.
  // A datagram that arrives alone is taken at once. Windows sleeps in steps
  // of its system timer (some 15 ms): no pause there.
#ifdef _WIN32
  static constexpr std::chrono::microseconds kGatherPause{0};
#else
  static constexpr std::chrono::microseconds kGatherPause{500};
#endif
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

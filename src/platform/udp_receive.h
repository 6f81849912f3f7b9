// Taking in the datagrams waiting on a UDP socket several at a time, and
// sizing its receive buffer for a flood: recvmmsg in udp_receive_posix.cpp,
// one recvfrom a datagram in udp_receive_win.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include <asio/ip/udp.hpp>

#include "platform/udp_endpoint.h"

namespace kestra::platform {

struct ReceivedDatagram {
  std::array<std::uint8_t, kMaxDatagram> bytes;  // a longer datagram is cut to its first 512
  std::size_t size = 0;
  std::uint32_t sender = 0;  // IPv4 address, host order
};

// Prepares a bound socket: receives never block, and the receive buffer holds
// `bufferBytes` (beyond the system's default limit where the process may).
void PrepareForBatches(asio::ip::udp::socket& socket, int bufferBytes);

// Takes up to batch.size() waiting datagrams without blocking: the count
// taken, fewer than batch.size() only when no more were waiting or a receive
// error (such as a port-unreachable report for an earlier send) ended the
// batch; 0 when such an error was taken before any datagram; nothing when no
// datagram is waiting.
std::optional<std::size_t> ReceiveWaiting(asio::ip::udp::socket& socket, std::span<ReceivedDatagram> batch);

}  // namespace kestra::platform

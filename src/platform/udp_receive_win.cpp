// The Windows half: one recvfrom a datagram stands in for recvmmsg.
#include "platform/udp_receive.h"

#include <winsock2.h>

namespace kestra::platform {
namespace {

// One recvfrom: 1 when a datagram was taken, 0 when a receive error was taken
// instead, nothing when none is waiting. Winsock fills the buffer with the
// start of a longer datagram and reports WSAEMSGSIZE, without its count: it
// is delivered cut to the buffer's length, as on Linux.
std::optional<std::size_t> ReceiveOne(SOCKET handle, ReceivedDatagram& datagram) {
  sockaddr_in from{};
  int fromLength = sizeof from;
  auto& bytes = datagram.bytes;
  const int got = ::recvfrom(handle, reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()), 0,
                             reinterpret_cast<sockaddr*>(&from), &fromLength);
  if (got == SOCKET_ERROR) {
    const int error = ::WSAGetLastError();
    if (error == WSAEWOULDBLOCK) return std::nullopt;
    if (error != WSAEMSGSIZE) return 0;  // e.g. WSAECONNRESET after an unreachable port
    datagram.size = bytes.size();
  } else {
    datagram.size = static_cast<std::size_t>(got);
  }
  datagram.sender = ntohl(from.sin_addr.s_addr);
  return 1;
}

// One recvfrom a datagram, until the batch is full, none is waiting or an
// error was taken: the same counts as one recvmmsg.
std::optional<std::size_t> ReceiveBatch(SOCKET handle, std::span<ReceivedDatagram> batch) {
  std::size_t taken = 0;
  while (taken < batch.size()) {
    const auto got = ReceiveOne(handle, batch[taken]);
    if (!got) return taken > 0 ? std::optional<std::size_t>(taken) : std::nullopt;
    if (*got == 0) return taken;
    ++taken;
  }
  return taken;
}

}  // namespace

void PrepareForBatches(asio::ip::udp::socket& socket, int bufferBytes) {
  asio::error_code ignored;
  socket.non_blocking(true, ignored);
  socket.set_option(asio::socket_base::receive_buffer_size(bufferBytes), ignored);
}

std::optional<std::size_t> ReceiveWaiting(asio::ip::udp::socket& socket, std::span<ReceivedDatagram> batch) {
  return ReceiveBatch(socket.native_handle(), batch);
}

}  // namespace kestra::platform

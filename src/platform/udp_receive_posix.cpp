#include "platform/udp_receive.h"

#if defined(__linux__)
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#else
#include <winsock2.h>
#endif

namespace kestra::platform {
namespace {

#if defined(__linux__)

// Root may pass the system's limit (net.core.rmem_max); others get up to it.
void SetReceiveBufferLinux(int fd, int bytes) {
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// One recvmmsg for up to kPerCall datagrams.
std::optional<std::size_t> ReceiveWaitingLinux(int fd, std::span<ReceivedDatagram> batch) {
  constexpr std::size_t kPerCall = 16;
  std::array<mmsghdr, kPerCall> headers{};
  std::array<iovec, kPerCall> pieces{};
  std::array<sockaddr_in, kPerCall> senders{};
  const std::size_t count = std::min(batch.size(), kPerCall);
  for (std::size_t i = 0; i < count; ++i) {
    pieces[i] = {batch[i].bytes.data(), batch[i].bytes.size()};
    headers[i].msg_hdr.msg_name = &senders[i];
    headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    headers[i].msg_hdr.msg_iov = &pieces[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  const int got = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    return 0;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
    batch[i].size = std::min<std::size_t>(headers[i].msg_len, kMaxDatagram);
    batch[i].sender = ntohl(senders[i].sin_addr.s_addr);
  }
  return static_cast<std::size_t>(got);
}

#else

// One recvfrom: 1 when a datagram was taken, 0 when a receive error was taken
// instead, nothing when none is waiting. Winsock fills the buffer with the
// start of a longer datagram and reports WSAEMSGSIZE, without its count: it
// is delivered cut to the buffer's length, as on Linux.
std::optional<std::size_t> ReceiveOneWindows(SOCKET handle, ReceivedDatagram& datagram) {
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
std::optional<std::size_t> ReceiveWaitingWindows(SOCKET handle, std::span<ReceivedDatagram> batch) {
  std::size_t taken = 0;
  while (taken < batch.size()) {
    const auto got = ReceiveOneWindows(handle, batch[taken]);
    if (!got) return taken > 0 ? std::optional<std::size_t>(taken) : std::nullopt;
    if (*got == 0) return taken;
    ++taken;
  }
  return taken;
}

#endif

}  // namespace

void PrepareForBatches(asio::ip::udp::socket& socket, int bufferBytes) {
  asio::error_code ignored;
  socket.non_blocking(true, ignored);
#if defined(__linux__)
  SetReceiveBufferLinux(socket.native_handle(), bufferBytes);
#else
  socket.set_option(asio::socket_base::receive_buffer_size(bufferBytes), ignored);
#endif
}

std::optional<std::size_t> ReceiveWaiting(asio::ip::udp::socket& socket, std::span<ReceivedDatagram> batch) {
#if defined(__linux__)
  return ReceiveWaitingLinux(socket.native_handle(), batch);
#else
  return ReceiveWaitingWindows(socket.native_handle(), batch);
#endif
}

}  // namespace kestra::platform

/*
 * Takes waiting datagrams without blocking. On Linux one recvmmsg fills up to 16 entries of the
 * batch; elsewhere one Asio receive_from fills only its first entry, so callers loop until nothing
 * is returned. PrepareForBatches runs once after binding, because the portable path needs a
 * non-blocking socket to report would_block rather than wait.
 */
#include "platform/udp_receive.h"

#if defined(__linux__)
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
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
  // Larger batches are taken 16 at a time; the rest waits for the next call.
  const std::size_t count = std::min(batch.size(), kPerCall);
  for (std::size_t i = 0; i < count; ++i) {
    pieces[i] = {batch[i].bytes.data(), batch[i].bytes.size()};
    headers[i].msg_hdr.msg_name = &senders[i];
    // Without the slot and its size, the sender's address would not be returned.
    headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    headers[i].msg_hdr.msg_iov = &pieces[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  const int got = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    // Any other error, such as a refused earlier send, ends the batch with zero taken.
    return 0;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
    batch[i].size = std::min<std::size_t>(headers[i].msg_len, kMaxDatagram);
    batch[i].sender = ntohl(senders[i].sin_addr.s_addr);
  }
  return static_cast<std::size_t>(got);
}

#else

std::optional<std::size_t> ReceiveOnePortable(asio::ip::udp::socket& socket, std::span<ReceivedDatagram> batch) {
  if (batch.empty()) return 0;
  asio::ip::udp::endpoint from;
  asio::error_code ec;
  // Winsock's WSAEMSGSIZE is cleared by Asio: a longer datagram arrives cut, as on Linux.
  const std::size_t size = socket.receive_from(asio::buffer(batch[0].bytes), from, 0, ec);
  // Because the socket is non-blocking, an empty queue shows as would_block.
  if (ec == asio::error::would_block || ec == asio::error::try_again) return std::nullopt;
  if (ec) return 0;
  batch[0].size = size;
  batch[0].sender = from.address().to_v4().to_uint();
  return 1;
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
  return ReceiveOnePortable(socket, batch);
#endif
}

}  // namespace kestra::platform

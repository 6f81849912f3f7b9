// The POSIX half: recvmmsg takes a batch in one system call.
#include "platform/udp_receive.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

namespace kestra::platform {
namespace {

// On Linux root may pass the system's limit (net.core.rmem_max); others get up to it.
void SetReceiveBuffer(int fd, int bytes) {
#ifdef SO_RCVBUFFORCE
  // Without SO_RCVBUFFORCE, or when it is refused, SO_RCVBUF sets what the system allows.
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0) return;
#endif
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// One recvmmsg for up to kPerCall datagrams.
std::optional<std::size_t> ReceiveBatch(int fd, std::span<ReceivedDatagram> batch) {
  constexpr std::size_t kPerCall = 16;
  std::array<mmsghdr, kPerCall> headers{};
  std::array<iovec, kPerCall> pieces{};
  std::array<sockaddr_in, kPerCall> senders{};
  // A batch of 40 gets at most 16 per call; callers call again for the rest.
  const std::size_t count = std::min(batch.size(), kPerCall);
  for (std::size_t i = 0; i < count; ++i) {
    pieces[i] = {batch[i].bytes.data(), batch[i].bytes.size()};
    headers[i].msg_hdr.msg_name = &senders[i];
    headers[i].msg_hdr.msg_namelen = sizeof senders[i];
    headers[i].msg_hdr.msg_iov = &pieces[i];
    headers[i].msg_hdr.msg_iovlen = 1;
  }
  // MSG_DONTWAIT makes the call return at once with what is queued, even on a blocking socket.
  const int got = ::recvmmsg(fd, headers.data(), static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
  if (got < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    // Other errors, such as a port-unreachable report, are taken as a batch of zero, distinct from
    // nothing waiting.
    return 0;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
    // msg_len is clamped to the 512-byte buffer, and the sender is put into host order.
    batch[i].size = std::min<std::size_t>(headers[i].msg_len, kMaxDatagram);
    batch[i].sender = ntohl(senders[i].sin_addr.s_addr);
  }
  return static_cast<std::size_t>(got);
}

}  // namespace

void PrepareForBatches(asio::ip::udp::socket& socket, int bufferBytes) {
  asio::error_code ignored;
  // Failures to change the socket are ignored; receives still never wait, given MSG_DONTWAIT.
  socket.non_blocking(true, ignored);
  SetReceiveBuffer(socket.native_handle(), bufferBytes);
}

std::optional<std::size_t> ReceiveWaiting(asio::ip::udp::socket& socket, std::span<ReceivedDatagram> batch) {
  return ReceiveBatch(socket.native_handle(), batch);
}

}  // namespace kestra::platform

#include "platform/asio_udp_endpoint.h"

#include <algorithm>
#include <asio/post.hpp>
#include <thread>
#include <utility>

namespace kestra::platform {

using asio::ip::udp;

AsioUdpEndpoint::AsioUdpEndpoint(asio::io_context& io, ReceiveHandler onReceive)
    : socket_(io), onReceive_(std::move(onReceive)) {}

bool AsioUdpEndpoint::Bind(std::uint16_t port, std::string& error) {
  asio::error_code ec;
  socket_.close(ec);  // a wait still pending ends with operation_aborted
  ++generation_;
  udp::socket fresh(socket_.get_executor());
  fresh.open(udp::v4(), ec);
  if (!ec) fresh.bind(udp::endpoint(udp::v4(), port), ec);
  if (ec) {
    error = ec.message();
    port_ = 0;
    return false;
  }
  PrepareForBatches(fresh, kReceiveBufferBytes);
  port_ = fresh.local_endpoint(ec).port();
  socket_ = std::move(fresh);
  WaitForDatagrams();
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

void AsioUdpEndpoint::WaitForDatagrams() {
  socket_.async_wait(udp::socket::wait_read, [this, generation = generation_](const asio::error_code& ec) {
    if (!ec) TakeWaiting(generation);
  });
}

void AsioUdpEndpoint::TakeWaiting(std::uint64_t socketGeneration) {
  const auto deadline = std::chrono::steady_clock::now() + kWakeUpBudget;
  const auto current = [&] { return socketGeneration == generation_ && socket_.is_open(); };
  for (std::size_t taken = 0; taken < kMaxPerWakeUp;) {
    if (!current()) return;  // a rebound socket has its own wait
    const auto got = ReceiveWaiting(socket_, batch_);
    const std::size_t count = got.value_or(0);
    for (std::size_t i = 0; i < count && socketGeneration == generation_; ++i) {
      const ReceivedDatagram& datagram = batch_[i];
      onReceive_(std::span<const std::uint8_t>(datagram.bytes.data(), datagram.size), Ipv4Text(datagram.sender));
    }
    if (!current()) return;
    // None left, or a short batch that emptied the socket: no receive call
    // is spent on finding it empty.
    if (!got || (count > 0 && count < batch_.size())) {
      if (taken + count <= 1 || kGatherPause.count() == 0) {
        WaitForDatagrams();  // the wait looks at the socket afresh
        return;
      }
      std::this_thread::sleep_for(kGatherPause);
      break;
    }
    taken += std::max<std::size_t>(count, 1);
    if (std::chrono::steady_clock::now() >= deadline) break;
  }
  // More may be waiting: a tick that fell due runs first, then the next batch.
  asio::post(socket_.get_executor(), [this, socketGeneration] { TakeWaiting(socketGeneration); });
}

}  // namespace kestra::platform

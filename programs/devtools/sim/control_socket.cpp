/*
 * Receives steering commands on a UDP socket and sends them from the client side. Open binds the
 * socket and starts Receive, which arms itself again after each datagram. Each received command
 * gets one handler call and one reply until the receive is aborted. SendSteering uses its own
 * short-lived io_context: it sends the command, arms one receive, runs the context for at most the
 * patience, and reports whether a reply came.
 */
#include "devtools/sim/control_socket.h"

namespace kestra::sim {

using asio::ip::udp;

ControlSocket::ControlSocket(asio::io_context& io, Handler handler) : socket_(io), handler_(std::move(handler)) {}

bool ControlSocket::Open(const std::string& address, std::uint16_t port, std::string& error) {
  asio::error_code ec;
  const udp::endpoint local(asio::ip::make_address_v4(address, ec), port);
  if (!ec) socket_.open(udp::v4(), ec);
  // Each step runs only when the previous one left ec clear, so the single check below reports the
  // first failure, whether a bad address text, open or bind.
  if (!ec) socket_.bind(local, ec);
  if (ec) {
    error = "cannot listen for control commands on " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  Receive();
  return true;
}

std::uint16_t ControlSocket::LocalPort() const {
  asio::error_code ec;
  return socket_.local_endpoint(ec).port();
}

void ControlSocket::Receive() {
  socket_.async_receive_from(asio::buffer(buffer_), sender_, [this](const asio::error_code& ec, std::size_t size) {
    // Aborted means the socket was closed or its operations cancelled; returning without arming a
    // new receive ends the chain.
    if (ec == asio::error::operation_aborted) return;
    if (!ec) {
      const std::string sender = sender_.address().to_string() + ":" + std::to_string(sender_.port());
      const std::string reply = handler_(std::string_view(buffer_.data(), size), sender);
      asio::error_code ignored;  // a sender that went away is no concern of the units
      socket_.send_to(asio::buffer(reply), sender_, 0, ignored);
    }
    // A new receive is armed after errors other than abort as well, so one failed receive does not
    // silence the socket.
    Receive();
  });
}

bool SendSteering(const std::string& address, std::uint16_t port, const std::string& command,
                  std::chrono::milliseconds patience, std::string& reply, std::string& error) {
  asio::io_context io;
  asio::error_code ec;
  const udp::endpoint simulator(asio::ip::make_address_v4(address, ec), port);
  udp::socket socket(io);
  if (!ec) socket.open(udp::v4(), ec);
  if (!ec) socket.send_to(asio::buffer(command), simulator, 0, ec);
  if (ec) {
    error = "cannot send to " + address + ":" + std::to_string(port) + ": " + ec.message();
    return false;
  }
  // Twice the command limit leaves room for a reply longer than any command; a datagram larger
  // than the buffer is cut to its size.
  std::array<char, 2 * kMaxSteeringBytes> buffer{};
  udp::endpoint sender;
  bool answered = false;
  socket.async_receive_from(asio::buffer(buffer), sender, [&](const asio::error_code& received, std::size_t size) {
    answered = !received;
    if (answered) reply.assign(buffer.data(), size);
  });
  // run_for returns as soon as the one receive handler has run, since no other work is queued;
  // otherwise it returns when patience runs out and answered stays false.
  io.run_for(patience);
  if (!answered) {
    error = "no answer from a simulator's control socket at " + address + ":" + std::to_string(port) + " within " +
            std::to_string(patience.count()) + " ms (is kestra-sim running with --control " + address + ":" +
            std::to_string(port) + "?)";
  }
  return answered;
}

}  // namespace kestra::sim

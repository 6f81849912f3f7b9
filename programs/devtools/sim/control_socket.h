// The simulator's control socket: one UDP datagram in, one command, one
// datagram back with the outcome; and the client side that sends one.
// Loopback only, so that only this machine's users steer the units.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "devtools/sim/steering.h"

namespace kestra::sim {

class ControlSocket {
 public:
  // Gives the reply to a command; `sender` is "ADDRESS:PORT", for the log.
  using Handler = std::function<std::string(std::string_view command, const std::string& sender)>;

  ControlSocket(asio::io_context& io, Handler handler);

  // Binds ADDRESS:PORT (port 0: any free one) and starts receiving; false with a reason.
  bool Open(const std::string& address, std::uint16_t port, std::string& error);
  std::uint16_t LocalPort() const;

 private:
  void Receive();

  asio::ip::udp::socket socket_;
  Handler handler_;
  asio::ip::udp::endpoint sender_;
  // One byte more than a command may have, so that a longer one shows.
  std::array<char, kMaxSteeringBytes + 1> buffer_{};
};

// Sends `command` to the control socket at ADDRESS:PORT and waits up to
// `patience` for the reply; false with a reason when none came.
bool SendSteering(const std::string& address, std::uint16_t port, const std::string& command,
                  std::chrono::milliseconds patience, std::string& reply, std::string& error);

}  // namespace kestra::sim

// The simulator on the wire: one UDP socket per unit, bound to the unit's
// loopback address on its protocol's port, answering on the event loop.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include "devtools/sim/control_socket.h"
#include "devtools/sim/scenario.h"
#include "devtools/sim/sim_options.h"
#include "devtools/sim/sim_unit.h"

namespace kestra::sim {

class Simulator {
 public:
  // `scenario` has its addresses assigned and outlives the simulator, which
  // adds the changes that control commands steer.
  Simulator(asio::io_context& io, Scenario& scenario, const SimOptions& options, std::ostream& log);

  // Binds every unit's socket, and the control socket when asked for, and
  // starts receiving; false with a reason.
  bool Start(std::string& error);

  // Applies a control command to the units from now on (see steering.h) and
  // gives the reply for its sender: "ok: " and the change, or "refused: " and why.
  std::string Steer(std::string_view command, const std::string& sender);

  // Called once a second: reports the scenario changes that fell due (-v).
  void OnTick();

  // The port unit `index` listens on, once started.
  std::uint16_t LocalPort(std::size_t index) const;
  // The control socket's port, once started with one.
  std::uint16_t ControlPort() const;

 private:
  struct Socket {
    SimUnit unit;
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint sender;
    std::array<std::uint8_t, 65536> buffer{};
  };

  void Receive(Socket& socket);
  void Handle(Socket& socket, std::span<const std::uint8_t> datagram);
  void RecordCommand(const Socket& socket, const std::string& command, std::span<const std::uint8_t> datagram);
  std::uint16_t PortOf(const UnitSpec& unit) const;
  double Elapsed() const;
  std::ostream& LogLine();

  asio::io_context& io_;
  Scenario& scenario_;
  SimOptions options_;
  std::ostream& log_;
  std::vector<std::unique_ptr<Socket>> sockets_;
  std::unique_ptr<ControlSocket> control_;
  std::size_t steered_ = 0;
  std::chrono::steady_clock::time_point start_;
  double announcedUpTo_ = 0;
};

}  // namespace kestra::sim

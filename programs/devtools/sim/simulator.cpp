/*
 * Runs the scenario's units on UDP. Start binds one socket per unit at the unit's address and its
 * protocol's port, opens the optional control socket, then starts an asynchronous receive on each
 * unit socket. Each datagram goes to Handle, which asks the SNMP agent or the VEX unit for an
 * answer at the elapsed second, sends any reply, records commands and logs. The receive is then
 * started again. Steer, called from the control socket, inserts a parsed change into the shared
 * scenario at the current time, and every later answer reads it through the unit's values. OnTick
 * logs the scenario changes that fell due.
 */
#include "devtools/sim/simulator.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/folder_access.h"
#include "devtools/sim/snmp_agent.h"
#include "devtools/sim/vex_unit.h"

namespace kestra::sim {

using asio::ip::udp;

namespace {

// Each steered change stays in the scenario, which every answer reads: a
// bound on what a run of commands costs.
constexpr std::size_t kMaxSteeredChanges = 10000;

}  // namespace

Simulator::Simulator(asio::io_context& io, Scenario& scenario, const SimOptions& options,
                     std::ostream& log)
    : io_(io), scenario_(scenario), options_(options), log_(log) {}

bool Simulator::Start(std::string& error) {
  // Elapsed counts from here, so every second the units see is measured from the start of binding.
  start_ = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < scenario_.units.size(); ++i) {
    const UnitSpec& spec = scenario_.units[i];
    // Each Socket is held through a unique_ptr so its address stays fixed while the vector grows;
    // the receive handler keeps a reference to it.
    auto socket = std::make_unique<Socket>(Socket{SimUnit(scenario_, i), udp::socket(io_), {}, {}});
    const udp::endpoint local(asio::ip::make_address_v4(spec.address), PortOf(spec));
    asio::error_code ec;
    socket->socket.open(udp::v4(), ec);
    // Binding is tried only after a successful open; one error_code carries either failure into
    // the message.
    if (!ec) socket->socket.bind(local, ec);
    // The first unit that cannot listen ends Start. The hint about root is added only for ports
    // below 1024, such as the default SNMP port 161.
    if (ec) {
      error = "unit " + spec.name + ": cannot listen on " + spec.address + ":" + std::to_string(local.port()) +
              ": " + ec.message() + (local.port() < 1024 ? " (ports below 1024 need root; see --snmp-port)" : "");
      return false;
    }
    sockets_.push_back(std::move(socket));
    log_ << "kestra-sim: " << spec.name << " (" << UnitKindName(spec.kind) << ") on " << spec.address << ":"
         << LocalPort(i) << "\n";
  }
  // The control socket exists only when an address was given; its callback forwards each command
  // and its sender to Steer.
  if (!options_.controlAddress.empty()) {
    control_ = std::make_unique<ControlSocket>(
        io_, [this](std::string_view command, const std::string& sender) { return Steer(command, sender); });
    if (!control_->Open(options_.controlAddress, options_.controlPort, error)) return false;
    log_ << "kestra-sim: control commands on " << options_.controlAddress << ":" << ControlPort() << "\n";
  }
  // Receiving starts only after every socket bound, so a failed Start returns with no receive
  // pending.
  for (auto& socket : sockets_) Receive(*socket);
  log_ << "kestra-sim: " << sockets_.size() << " units ready" << std::endl;
  return true;
}

std::string Simulator::Steer(std::string_view command, const std::string& sender) {
  Change change;
  std::string error;
  // The counter only grows, so once kMaxSteeredChanges commands were taken, every further one is
  // refused until the simulator is started again.
  if (steered_ == kMaxSteeredChanges) {
    error = std::to_string(kMaxSteeredChanges) + " changes steered already; start the simulator again";
  } else if (ParseSteering(command, scenario_, change, error)) {
    change.second = Elapsed();
    // upper_bound puts the change after every change with an earlier or equal second. This keeps
    // the changes sorted by time, with the steered change last among those of its second. Example:
    // changes at 10, 20, 20 and 30, steered at 20.0, go in before the 30.
    const auto later = std::upper_bound(scenario_.changes.begin(), scenario_.changes.end(), change.second,
                                        [](double second, const Change& c) { return second < c.second; });
    scenario_.changes.insert(later, change);
    steered_ += 1;
    LogLine() << "steered by " << sender << ": " << ChangeText(change) << std::endl;
    return "ok: " + ChangeText(change);
  }
  LogLine() << "control command from " << sender << " refused: " << error << std::endl;
  return "refused: " + error;
}

void Simulator::OnTick() {
  const double now = Elapsed();
  if (options_.verbose) {
    // ChangesBetween takes changes after the last announced time and up to now, so each is
    // reported once. Steered changes are skipped because Steer logged them already.
    for (const Change* change : ChangesBetween(scenario_, announcedUpTo_, now)) {
      if (!change->steered) LogLine() << "scenario: " << ChangeText(*change) << std::endl;
    }
  }
  // This advances whether or not verbose is set.
  announcedUpTo_ = now;
}

void Simulator::Receive(Socket& socket) {
  // sender is filled by the receive and is where Handle sends the reply.
  socket.socket.async_receive_from(asio::buffer(socket.buffer), socket.sender,
                                   [this, &socket](const asio::error_code& ec, std::size_t size) {
                                     // operation_aborted ends the chain of receives for this
                                     // socket. Any other error skips the datagram but keeps
                                     // receiving.
                                     if (ec == asio::error::operation_aborted) return;
                                     if (!ec) Handle(socket, std::span(socket.buffer.data(), size));
                                     // Started again after each datagram, so each socket has one
                                     // receive pending at a time.
                                     Receive(socket);
                                   });
}

void Simulator::Handle(Socket& socket, std::span<const std::uint8_t> datagram) {
  const double second = Elapsed();
  // The unit's kind alone chooses the protocol that reads the datagram.
  const Answer answer = IsSnmp(socket.unit.spec().kind) ? AnswerSnmp(socket.unit, datagram, second)
                                                         : AnswerVex(socket.unit, datagram, second);
  if (answer.reply) {
    asio::error_code ignored;  // a sender that went away is no concern of the unit
    socket.socket.send_to(asio::buffer(*answer.reply), socket.sender, 0, ignored);
  }
  if (answer.command) RecordCommand(socket, *answer.command, datagram);
  if (options_.verbose) {
    LogLine() << socket.unit.spec().name << " " << socket.unit.spec().address << " <- "
              << socket.sender.address().to_string() << ":" << socket.sender.port() << " " << answer.summary
              << std::endl;
  }
}

// One line per command: seconds since the start, unit address, what it asked
// for, and the datagram as received in hexadecimal.
void Simulator::RecordCommand(const Socket& socket, const std::string& command,
                              std::span<const std::uint8_t> datagram) {
  // Without --command-log nothing is written, though Handle still calls here for every command.
  if (options_.commandLog.empty()) return;
  char second[32];
  std::snprintf(second, sizeof second, "%.1f", Elapsed());
  const std::string line = std::string(second) + "\t" + socket.unit.spec().address + "\t" + command + "\t" +
                           HexText(datagram) + "\n";
  // Each line is appended on its own. A failure is reported for that command, and the run goes on.
  if (!platform::AppendToFile(options_.commandLog, line)) {
    log_ << "kestra-sim: cannot append to the command log " << options_.commandLog << ": "
         << platform::WhyNotOpened(options_.commandLog) << std::endl;
  }
}

std::uint16_t Simulator::LocalPort(std::size_t index) const {
  asio::error_code ec;
  // The port is read from the bound socket rather than from the options.
  return sockets_.at(index)->socket.local_endpoint(ec).port();
}

// 0 when no control socket was opened.
std::uint16_t Simulator::ControlPort() const { return control_ ? control_->LocalPort() : 0; }

std::uint16_t Simulator::PortOf(const UnitSpec& unit) const {
  return IsSnmp(unit.kind) ? options_.snmpPort : options_.vexPort;
}

double Simulator::Elapsed() const {
  // steady_clock does not follow wall-clock changes, so elapsed seconds never run backwards; the
  // fraction is kept, as in 12.34.
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::ostream& Simulator::LogLine() {
  char stamp[32];
  // %7.1f pads the seconds to seven characters: 12.34 gives "   12.3", keeping log lines aligned.
  std::snprintf(stamp, sizeof stamp, "kestra-sim: [%7.1f] ", Elapsed());
  return log_ << stamp;
}

}  // namespace kestra::sim

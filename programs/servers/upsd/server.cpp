/*
 * Runs the protocol server on one asio io_context. Each listener accepts in a loop and admits each
 * socket under the total and per-address caps, or refuses it with a single line. Connections reach
 * the shared state through Handle, which rebuilds the shown snapshot when a command changed the
 * forced-shutdown set. Tick rereads the units when they changed and advances tracked commands.
 * shown_ is always recomputed from the named units plus FSD, never edited in place.
 */
#include "servers/upsd/server.h"

#include <algorithm>

#include "shared/listen_address.h"
#include "servers/upsd/connection.h"

namespace kestra::upsd {
namespace {

// After a failed accept (no file descriptor left, say), before the next try.
constexpr auto kAcceptPause = 100ms;

}  // namespace

// limits_ is capped by the open-file limit before anything uses it, and TakeReading runs here so
// that shown() holds named units before any listener accepts.
Server::Server(asio::io_context& io, UnitAccess& units, Users users, const servers::ServerLimits& limits,
               servers::ServerLog& log, const std::vector<PinnedName>& pinned, PostPatience post)
    : io_(io),
      units_(units),
      limits_(servers::WithinOpenFileLimit(limits, log)),
      post_(post),
      log_(log),
      served_(pinned, log) {
  state_.users = std::move(users);
  TakeReading();
}

// The temporary shared_ptr copy keeps the connection alive while Close erases the map entry that
// held it.
Server::~Server() {
  // Each connection leaves the map as it closes.
  while (!connections_.empty()) std::shared_ptr<Connection>(connections_.begin()->first)->Close();
}

bool Server::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  std::optional<asio::ip::tcp::acceptor> acceptor =
      servers::OpenListener(io_, {address, port}, servers::Ipv6Listener::kIpv6Only, error);
  if (!acceptor) return false;
  asio::error_code ignored;
  log_.Write("listening on " + servers::Described(acceptor->local_endpoint(ignored)));
  // Held by unique_ptr so the Listener's address stays fixed as listeners_ grows, because Accept's
  // handlers capture it by reference.
  listeners_.push_back(std::make_unique<Listener>(Listener{std::move(*acceptor), asio::steady_timer(io_)}));
  Accept(*listeners_.back());
  return true;
}

std::uint16_t Server::LocalPort(std::size_t index) const {
  asio::error_code ignored;
  // at() throws std::out_of_range for an index with no listener.
  return listeners_.at(index)->acceptor.local_endpoint(ignored).port();
}

void Server::Accept(Listener& listener) {
  listener.acceptor.async_accept([this, &listener](const asio::error_code& error, asio::ip::tcp::socket socket) {
    // Aborted means the acceptor was closed or cancelled, and then no further accept is queued.
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      Admit(std::move(socket));
      // The next accept is queued only after this one is handled, so each listener has one accept
      // pending at a time.
      return Accept(listener);
    }
    // Other errors are logged at a limited rate, and the retry waits kAcceptPause rather than
    // running at once, which would spin while descriptors are exhausted.
    log_.WriteLimited("accept", "cannot accept connections for the moment: " + error.message(),
                      std::chrono::steady_clock::now());
    listener.pause.expires_after(kAcceptPause);
    listener.pause.async_wait([this, &listener](const asio::error_code& ec) {
      if (!ec) Accept(listener);
    });
  });
}

void Server::Admit(asio::ip::tcp::socket socket) {
  asio::error_code code;
  const asio::ip::tcp::endpoint peer = socket.remote_endpoint(code);
  if (code) return;  // gone already
  const std::string group = AddressGroup(peer.address());
  const auto counted = perAddress_.find(group);
  const std::size_t fromGroup = counted == perAddress_.end() ? 0 : counted->second;
  // The total cap is checked first, so when both caps are reached the refusal is logged as "in
  // all".
  if (connections_.size() >= limits_.connections) {
    return Refuse(std::move(socket), "in all", std::to_string(limits_.connections) + " connections open in all");
  }
  if (fromGroup >= limits_.connectionsPerAddress) {
    return Refuse(std::move(socket), "per address",
                  std::to_string(limits_.connectionsPerAddress) + " connections open from " + group);
  }
  // Counted before the connection exists; Forget takes it back off when the connection leaves.
  ++perAddress_[group];
  // Pre-increment makes client numbers start at 1, and each connection gets a distinct number.
  auto connection = std::make_shared<Connection>(std::move(socket), *this, ++nextClient_, peer.address().to_string(),
                                                 group, servers::Described(peer));
  connections_.emplace(connection, group);
  connection->Start();
}

void Server::Refuse(asio::ip::tcp::socket socket, const std::string& cap, const std::string& why) {
  // Once a minute whoever is refused: no admission re-arms it, so no client
  // can loop it into the journal.
  log_.WriteLimited("refused " + cap, "refusing connections: " + why + " (the cap); said once a minute at most",
                    std::chrono::steady_clock::now());
  // Written at once (a new socket's buffer takes it) and closed: a refused
  // connection never holds a descriptor past its refusal.
  asio::error_code ignored;
  socket.non_blocking(true, ignored);
  // Nothing waits here: whatever one non-blocking write takes is all that is sent, and any error
  // is ignored.
  socket.write_some(asio::buffer(kRefusalLine, sizeof kRefusalLine - 1), ignored);
  socket.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket.close(ignored);
}

void Server::Forget(const std::shared_ptr<Connection>& connection, const std::string& group) {
  // A second Forget for the same connection finds no entry and leaves the group counts alone.
  if (connections_.erase(connection) == 0) return;
  const auto counted = perAddress_.find(group);
  // A group is erased at zero, so perAddress_ only holds groups with open connections.
  if (counted != perAddress_.end() && --counted->second == 0) perAddress_.erase(counted);
}

void Server::Tick() {
  // When Refresh reports no change the old reading stays; tracked commands are followed either
  // way.
  if (units_.Refresh()) TakeReading();
  UpdateTracking(state_, [this](const std::string& mailbox) { return units_.Taken(mailbox); });
}

void Server::ReplaceUsers(Users users) { state_.users = std::move(users); }

SessionStep Server::Handle(Session& session, const std::vector<std::string>& words) {
  // Of the session's commands only FSD changes forcedShutdown, and only by adding a unit, so a
  // change in size is enough to know shown_ must be rebuilt.
  const std::size_t forced = state_.forcedShutdown.size();
  SessionStep step = session.Handle(words, shown_, state_);
  if (state_.forcedShutdown.size() != forced) Show();
  return step;
}

void Server::TakeReading() {
  served_.Update(units_.Snapshot(), state_);
  Show();
}

// Built from served_.named() rather than from shown_, so "FSD" is never prefixed twice.
void Server::Show() { shown_ = WithForcedShutdown(served_.named(), state_.forcedShutdown); }

}  // namespace kestra::upsd

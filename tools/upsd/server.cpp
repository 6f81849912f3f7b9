/*
 * Accepts TCP clients on one or more listeners and hands each to a Connection, under a cap on all
 * connections and a cap per peer address. A refused socket gets kRefusalLine and is closed without
 * becoming a connection. Tick refreshes the units, passes the new snapshot and state_ to served_,
 * rebuilds shown_, the snapshot clients see, and marks tracked commands whose mailbox was taken.
 * Handle runs each request through its session against shown_ and the shared state_.
 */
#include "upsd/server.h"

#include <asio/ip/v6_only.hpp>
#include <asio/write.hpp>

#include "upsd/connection.h"

namespace kestra::upsd {
namespace {

// After a failed accept (no file descriptor left, say), before the next try.
constexpr auto kAcceptPause = 100ms;

// An IPv6 address is bracketed so the port's colon is not read as part of it: ::1 and port 3493
// give "[::1]:3493".
std::string Described(const asio::ip::tcp::endpoint& endpoint) {
  const asio::ip::address address = endpoint.address();
  const std::string text = address.to_string();
  return (address.is_v6() ? "[" + text + "]" : text) + ":" + std::to_string(endpoint.port());
}

}  // namespace

Server::Server(asio::io_context& io, UnitAccess& units, Users users, const ServerLimits& limits, ServerLog& log,
               const std::vector<PinnedName>& pinned)
    : io_(io), units_(units), limits_(limits), log_(log), served_(pinned, log) {
  state_.users = std::move(users);
  // Fills shown_ before any client can connect.
  TakeReading();
}

// A fresh shared_ptr is taken from the map key before Close, since Close removes that key and the
// connection must stay alive through the call.
Server::~Server() {
  // Each connection leaves the map as it closes.
  while (!connections_.empty()) std::shared_ptr<Connection>(connections_.begin()->first)->Close();
}

bool Server::Listen(const std::string& address, std::uint16_t port, std::string& error) {
  asio::error_code code;
  const asio::ip::address ip = asio::ip::make_address(address, code);
  if (code) {
    error = "cannot listen on " + address + ": not an IP address";
    return false;
  }
  auto listener = std::make_unique<Listener>(Listener{asio::ip::tcp::acceptor(io_), asio::steady_timer(io_)});
  const asio::ip::tcp::endpoint endpoint(ip, port);
  asio::ip::tcp::acceptor& acceptor = listener->acceptor;
  // Each step runs only while code is still clear, so the error reported is that of the first step
  // that failed.
  acceptor.open(endpoint.protocol(), code);
  if (!code) acceptor.set_option(asio::socket_base::reuse_address(true), code);
  // Keeps an IPv6 listener from also taking IPv4 clients, so both families can be listened on
  // separately on one port.
  if (!code && ip.is_v6()) acceptor.set_option(asio::ip::v6_only(true), code);
  if (!code) acceptor.bind(endpoint, code);
  if (!code) acceptor.listen(asio::socket_base::max_listen_connections, code);
  if (code) {
    error = "cannot listen on " + Described(endpoint) + ": " + code.message();
    return false;
  }
  // The bound endpoint is logged, not the requested one, so port 0 shows the port the system
  // chose.
  log_.Write("listening on " + Described(acceptor.local_endpoint(code)));
  // Held by unique_ptr so the reference the accept handlers capture stays valid as the vector
  // grows.
  listeners_.push_back(std::move(listener));
  Accept(*listeners_.back());
  return true;
}

std::uint16_t Server::LocalPort(std::size_t index) const {
  asio::error_code ignored;
  return listeners_.at(index)->acceptor.local_endpoint(ignored).port();
}

void Server::Accept(Listener& listener) {
  listener.acceptor.async_accept([this, &listener](const asio::error_code& error, asio::ip::tcp::socket socket) {
    // Aborted means the acceptor was closed: no further accept is queued.
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      acceptFailed_ = false;
      Admit(std::move(socket));
      return Accept(listener);
    }
    // acceptFailed_ is shared by all listeners and cleared by any success, so a run of failures is
    // logged once.
    if (!acceptFailed_) log_.Write("cannot accept connections for the moment: " + error.message());
    acceptFailed_ = true;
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
  const std::string address = peer.address().to_string();
  const auto counted = perAddress_.find(address);
  const std::size_t fromAddress = counted == perAddress_.end() ? 0 : counted->second;
  // The total cap is checked before the per-address one, so when both are reached the total is
  // what the log names.
  if (connections_.size() >= limits_.maxConnections) {
    return Refuse(std::move(socket), std::to_string(limits_.maxConnections) + " connections open in all");
  }
  if (fromAddress >= limits_.maxPerAddress) {
    return Refuse(std::move(socket), std::to_string(limits_.maxPerAddress) + " connections open from " + address);
  }
  refusing_ = false;
  // Counted before the Connection exists; Forget takes the count back down and drops the address
  // at zero.
  ++perAddress_[address];
  auto connection = std::make_shared<Connection>(std::move(socket), *this, ++nextClient_, address, Described(peer));
  connections_.emplace(connection, address);
  connection->Start();
}

void Server::Refuse(asio::ip::tcp::socket socket, const std::string& why) {
  if (!refusing_) log_.Write("refusing connections: " + why + " (the cap); logged once until one is accepted again");
  refusing_ = true;
  // The socket moves into a shared_ptr owned by the write handler, so it lives until the refusal
  // line is sent and is then shut down and closed whatever the write's result.
  auto refused = std::make_shared<asio::ip::tcp::socket>(std::move(socket));
  // sizeof minus one leaves out the literal's terminating null.
  asio::async_write(*refused, asio::buffer(kRefusalLine, sizeof kRefusalLine - 1),
                    [refused](const asio::error_code&, std::size_t) {
                      asio::error_code ignored;
                      refused->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
                      refused->close(ignored);
                    });
}

void Server::Forget(const std::shared_ptr<Connection>& connection, const std::string& address) {
  // An erase count of 0 means this connection was already forgotten, so a second call leaves the
  // address count alone.
  if (connections_.erase(connection) == 0) return;
  const auto counted = perAddress_.find(address);
  if (counted != perAddress_.end() && --counted->second == 0) perAddress_.erase(counted);
}

void Server::Tick() {
  // Refresh first, so TakeReading and the tracking update see this second's units and mailboxes.
  units_.Refresh();
  TakeReading();
  UpdateTracking(state_, [this](const std::string& mailbox) { return units_.Taken(mailbox); });
}

void Server::ReplaceUsers(Users users) { state_.users = std::move(users); }

SessionStep Server::Handle(Session& session, const std::vector<std::string>& words) {
  // Only a change in the size of forcedShutdown rebuilds shown_; other requests leave the shown
  // snapshot as it was.
  const std::size_t forced = state_.forcedShutdown.size();
  SessionStep step = session.Handle(words, shown_, state_);
  if (state_.forcedShutdown.size() != forced) Show();
  return step;
}

void Server::TakeReading() {
  served_.Update(units_.Snapshot(), state_);
  Show();
}

void Server::Show() { shown_ = WithForcedShutdown(served_.named(), state_.forcedShutdown); }

}  // namespace kestra::upsd

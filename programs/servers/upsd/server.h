// The server on the sockets: listeners, the connections they accept, the
// state the connections share, and the once-a-second refresh of the units.
// One io_context on one thread; a slow or silent client costs a buffer,
// never a thread.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "shared/address_group.h"
#include "shared/server_limits.h"
#include "shared/server_log.h"
#include "servers/upsd/served_units.h"
#include "servers/upsd/server_state.h"
#include "servers/upsd/session.h"
#include "servers/upsd/tls.h"
#include "servers/upsd/unit_access.h"

namespace kestra::upsd {

using namespace std::chrono_literals;

// 1,000 hosts on distinct addresses and a few thousand more in all; fewer
// when the open-file limit leaves room for fewer. A host that monitors 64
// units with one upsmon each, and room for upsc, from one address (an IPv6
// host counted by its /64). A client that sends nothing for 10 minutes is
// closed: far beyond upsmon's polling (every 5 s by default, at most a minute
// or two in practice); one that reads nothing is closed beyond 256 KiB of
// unsent replies. 32 descriptors kept beside the connections: the server
// opens its files one at a time.
inline constexpr servers::ServerLimits kServerLimits{
    .connections = 4096,
    .connectionsPerAddress = 128,
    .idle = 10min,
    .bytesPerConnection = 256 * 1024,
    .filesBesideConnections = 32,
};

// An INSTCMD whose mailbox is busy is tried again this often, this long.
struct PostPatience {
  std::chrono::steady_clock::duration retry = 250ms;
  std::chrono::steady_clock::duration patience = 3s;
};

// What the per-address cap counts connections by.
using servers::AddressGroup;

// The line a refused connection gets before it is closed.
inline constexpr char kRefusalLine[] = "ERR ACCESS-DENIED too many connections\n";
// The reply to a line longer than kMaxLineBytes, which is then discarded to its end.
inline constexpr char kTooLongLine[] = "ERR TOO-LONG\n";

class Connection;

class Server {
 public:
  // The cap in all of `limits` is lowered to what the open-file limit allows
  // (servers::WithinOpenFileLimit), and the log says so. `pinned` (from the
  // names file) gives units their names across restarts.
  Server(asio::io_context& io, UnitAccess& units, Users users, const servers::ServerLimits& limits,
         servers::ServerLog& log, const std::vector<PinnedName>& pinned = {}, PostPatience post = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on `address`:`port` (port 0 picks a free one) and accepts; false
  // with `error` when the address cannot be bound.
  bool Listen(const std::string& address, std::uint16_t port, std::string& error);

  // The port of listener `index`, once listening.
  std::uint16_t LocalPort(std::size_t index) const;

  // Once a second: reads the units again and, when they changed, names them,
  // logs their changes and drops what is kept for units that left the
  // lists; follows tracked commands.
  void Tick();

  // New users for every later command (SIGHUP); logins already made stay.
  void ReplaceUsers(Users users);

  // STARTTLS with these credentials for every later connection.
  void OfferTls(std::unique_ptr<TlsContext> tls) { tls_ = std::move(tls); }
  TlsContext* tls() { return tls_.get(); }
  TlsTerms tlsTerms() const { return tls_ ? TlsTerms{true, tls_->clientCertificateRequired()} : TlsTerms{}; }

  // What the connections use.
  SessionStep Handle(Session& session, const std::vector<std::string>& words);
  UnitAccess& units() { return units_; }
  ServerState& state() { return state_; }
  const ServerSnapshot& shown() const { return shown_; }  // what clients see
  const servers::ServerLimits& limits() const { return limits_; }
  const PostPatience& post() const { return post_; }
  servers::ServerLog& log() { return log_; }
  // `group` as AddressGroup gave it.
  void Forget(const std::shared_ptr<Connection>& connection, const std::string& group);

  std::size_t ConnectionCount() const { return connections_.size(); }

  // Where a plain connection reads its client's bytes once they are there:
  // one buffer for all, as they are taken before the next read (one thread).
  std::span<char> readBuffer() { return readBuffer_; }

 private:
  struct Listener {
    asio::ip::tcp::acceptor acceptor;
    asio::steady_timer pause;
  };

  void Accept(Listener& listener);
  void Admit(asio::ip::tcp::socket socket);
  // `cap` names the cap reached ("in all"), `why` says it for the log.
  void Refuse(asio::ip::tcp::socket socket, const std::string& cap, const std::string& why);
  void Show();
  void TakeReading();

  asio::io_context& io_;
  UnitAccess& units_;
  servers::ServerLimits limits_;
  PostPatience post_;
  servers::ServerLog& log_;
  ServerState state_;
  ServedUnits served_;
  ServerSnapshot shown_;  // the named units with FSD added
  std::unique_ptr<TlsContext> tls_;  // none: STARTTLS not configured
  std::vector<std::unique_ptr<Listener>> listeners_;
  std::map<std::shared_ptr<Connection>, std::string> connections_;  // with their address groups
  std::map<std::string, std::size_t> perAddress_;                    // by address group
  std::uint64_t nextClient_ = 0;
  std::array<char, 4096> readBuffer_{};
};

}  // namespace kestra::upsd

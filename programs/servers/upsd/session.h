// One client's conversation: its user name and password, its login, whether
// it follows its commands (TRACKING), and the replies to the commands that
// need them (USERNAME, PASSWORD, LOGIN, LOGOUT, PRIMARY and MASTER, FSD,
// INSTCMD, SET, GET NUMLOGINS and TRACKING, LIST CLIENT, STARTTLS). Every
// other command goes to ReplyTo. No sockets, no clock: the connection hands
// in the words and sends what comes back.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "servers/upsd/command_handler.h"
#include "servers/upsd/server_state.h"
#include "servers/upsd/unit_access.h"

namespace kestra::upsd {

// An INSTCMD that the server is to put into a unit's mailbox.
struct PostRequest {
  UnitId unit;
  std::string ups;      // the served name, for the log
  std::string command;  // lower case, as the protocol names it
  bool tracked = false;  // the client asked for TRACKING
};

struct SessionStep {
  std::string reply;                 // to send now; empty while a post is under way
  bool close = false;                // close the connection once the reply is sent
  std::optional<PostRequest> post;   // to attempt, then FinishPost gives the reply
  std::string log;                   // a line for the server's log (never a password)
  bool startTls = false;             // once the reply is sent, TLS on the connection
};

// What the server offers of TLS (STARTTLS).
struct TlsTerms {
  bool offered = false;
  // Commands that use credentials need a client certificate of the authority.
  bool clientCertificateRequired = false;
};

class Session {
 public:
  Session(std::uint64_t client, std::string address, TlsTerms tls = {})
      : client_(client), address_(std::move(address)), tls_(tls) {}

  // The reply to one line's words. `snapshot` is what clients see (with FSD).
  SessionStep Handle(const std::vector<std::string>& words, const ServerSnapshot& snapshot, ServerState& state);

  // The reply to the INSTCMD of `request` once `attempt` is final (a mailbox
  // that stayed busy is a failure).
  std::string FinishPost(const PostRequest& request, const PostAttempt& attempt, ServerState& state);

  // The connection is gone: its login ends.
  void End(ServerState& state);

  // The connection's TLS handshake after STARTTLS is done; `certified` when
  // the client showed a certificate that the client authority signed.
  void TlsStarted(bool certified) { certified_ = certified; }

  // The user name the client gave, for the log; empty before USERNAME.
  std::string user() const { return user_.value_or(""); }

 private:
  using Words = std::vector<std::string>;
  using Answer = SessionStep (Session::*)(const Words&, const ServerSnapshot&, ServerState&);
  struct Rule {
    std::string_view command;
    std::string_view subcommand;  // empty for a command without one
    std::size_t minWords;         // including the command (and subcommand)
    std::size_t maxWords;         // more are refused
    bool needsCredentials;        // USERNAME and PASSWORD first
    Answer answer;
  };
  static const Rule kRules[];

  const UserRights* Rights(const ServerState& state) const;
  // A login ends with LOGOUT, the connection, or its unit leaving the lists.
  bool LoggedIn(const ServerState& state) const;
  SessionStep SetUser(const Words& words, const ServerSnapshot&, ServerState&);
  SessionStep SetPassword(const Words& words, const ServerSnapshot&, ServerState&);
  SessionStep LogIn(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep LogOut(const Words&, const ServerSnapshot&, ServerState& state);
  SessionStep Primary(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep ForceShutdown(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep InstantCommand(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep SetVariable(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep SetTracking(const Words& words, const ServerSnapshot&, ServerState&);
  SessionStep GetTracking(const Words& words, const ServerSnapshot&, ServerState& state);
  SessionStep GetLoginCount(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep ListClients(const Words& words, const ServerSnapshot& snapshot, ServerState& state);
  SessionStep StartTls(const Words&, const ServerSnapshot&, ServerState&);

  std::uint64_t client_;
  std::string address_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  bool tracking_ = false;
  TlsTerms tls_;
  bool tlsRequested_ = false;  // OK STARTTLS given: once per connection
  bool certified_ = false;
};

}  // namespace kestra::upsd

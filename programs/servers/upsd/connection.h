// One client's TCP connection: cuts the bytes at '\n', hands each line's
// words to its session and sends the replies. Bounded by construction: a
// line over kMaxLineBytes is answered once and discarded to its end, unsent
// replies beyond the server's cap close the connection, and so does a client
// that completes no line for the idle timeout (bytes without a line end do
// not keep it open). While an INSTCMD waits for a busy mailbox, the
// connection reads nothing further from its client. After STARTTLS it
// carries the same lines through TLS (client_stream.h).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "servers/upsd/client_stream.h"
#include "servers/upsd/session.h"

namespace kestra::upsd {

class Server;

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  // `address` the client's, `group` what the server counts it by
  // (AddressGroup), `peer` its address and port for the log.
  Connection(asio::ip::tcp::socket socket, Server& server, std::uint64_t client, std::string address,
             std::string group, std::string peer);

  void Start();

  // Closes the socket and leaves the server; safe to call more than once.
  void Close();

 private:
  void Read();
  void ReadTls();
  void WatchIdle();
  void TakeInput();
  void TakeLine(std::string_view line);
  void Send(std::string_view bytes);
  void Write();
  bool Paused() const;
  void StartTls();
  void AttemptPost();
  void FinishPost(PostAttempt attempt);
  void Log(const std::string& what);
  // Once a minute at most for each `kind`: what any client can provoke.
  void LogLimited(const std::string& kind, const std::string& what);

  ClientStream stream_;
  Server& server_;
  std::string group_;
  std::string peer_;
  Session session_;
  asio::steady_timer idle_;
  // The bytes read and not yet taken: a view of the server's read buffer
  // while a read is handled, of held_ once the connection paused with bytes
  // left, or of tlsInput_. A plain connection reads only once its bytes are
  // there, so that an idle client holds no buffer; a line is gathered in
  // line_ across reads.
  std::string_view input_;
  std::string held_;
  std::unique_ptr<std::array<char, 512>> tlsInput_;  // TLS reads into a buffer of its own
  std::string line_;
  bool discarding_ = false;  // the rest of a line that was too long
  std::string unsent_;       // queued replies
  std::string sending_;      // the replies being written
  bool closeWhenSent_ = false;
  bool closed_ = false;
  bool tlsPending_ = false;  // OK STARTTLS is being sent, then the handshake
  // An INSTCMD that waits for its unit's mailbox: held only meanwhile, so
  // that a polling client carries neither the request nor a timer.
  struct WaitingPost {
    PostRequest request;
    std::chrono::steady_clock::time_point deadline;
    asio::steady_timer retry;  // the next attempt
  };
  std::unique_ptr<WaitingPost> post_;
};

}  // namespace kestra::upsd

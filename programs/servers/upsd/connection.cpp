#include "servers/upsd/connection.h"

#include <algorithm>

#include <asio/write.hpp>

#include "servers/upsd/protocol_line.h"
#include "servers/upsd/server.h"

namespace kestra::upsd {

Connection::Connection(asio::ip::tcp::socket socket, Server& server, std::uint64_t client, std::string address,
                       std::string group, std::string peer)
    : stream_(std::move(socket)),
      server_(server),
      group_(std::move(group)),
      peer_(std::move(peer)),
      session_(client, std::move(address), server.tlsTerms()),
      idle_(stream_.socket().get_executor()) {}

void Connection::Start() {
  asio::error_code ignored;
  stream_.socket().non_blocking(true, ignored);  // its reads take what is there
  idle_.expires_after(server_.limits().idle);
  WatchIdle();
  Read();
}

void Connection::Close() {
  if (closed_) return;
  closed_ = true;
  stream_.Close();
  idle_.cancel();
  if (post_) post_->retry.cancel();
  session_.End(server_.state());
  server_.Forget(shared_from_this(), group_);
}

void Connection::WatchIdle() {
  idle_.async_wait([self = shared_from_this()](const asio::error_code&) {
    if (self->closed_) return;
    if (self->idle_.expiry() > std::chrono::steady_clock::now()) return self->WatchIdle();
    self->Close();
  });
}

void Connection::Read() {
  if (stream_.encrypted()) return ReadTls();
  stream_.socket().async_wait(asio::socket_base::wait_read, [self = shared_from_this()](const asio::error_code& error) {
    if (self->closed_) return;
    if (error) return self->Close();
    const std::span<char> buffer = self->server_.readBuffer();
    asio::error_code code;
    const std::size_t count = self->stream_.socket().read_some(asio::buffer(buffer.data(), buffer.size()), code);
    if (code == asio::error::would_block || code == asio::error::try_again) return self->Read();
    if (code) return self->Close();  // the end of the stream too
    self->input_ = std::string_view(buffer.data(), count);
    self->TakeInput();
    // Paused with lines left: they wait in the connection, the server's buffer
    // serves the next read.
    if (!self->input_.empty()) self->input_ = self->held_.assign(self->input_);
  });
}

void Connection::ReadTls() {
  if (!tlsInput_) tlsInput_ = std::make_unique<std::array<char, 512>>();
  stream_.ReadSome(asio::buffer(*tlsInput_), [self = shared_from_this()](const asio::error_code& error,
                                                                        std::size_t count) {
    if (self->closed_) return;
    if (error) return self->Close();
    self->input_ = std::string_view(self->tlsInput_->data(), count);
    self->TakeInput();
  });
}

// Takes the lines of the input read, until it is used up (then reads on), a
// command waits for a mailbox or the connection is to close.
void Connection::TakeInput() {
  bool lineEnded = false;
  while (!input_.empty() && !Paused()) {
    const std::size_t end = input_.find('\n');
    const std::string_view piece = input_.substr(0, end);
    input_.remove_prefix(end == std::string_view::npos ? input_.size() : end + 1);
    if (!discarding_ && line_.size() + piece.size() > kMaxLineBytes) {
      Send(kTooLongLine);
      discarding_ = true;
    }
    if (!discarding_) line_.append(piece);
    if (end == std::string_view::npos) break;
    lineEnded = true;
    if (!discarding_) TakeLine(line_);
    line_.clear();
    discarding_ = false;
  }
  if (input_.empty()) held_ = std::string();
  // Only a whole line is a sign of a client at work: a byte now and then is
  // not. Cancels the idle wait, which then waits on for the new expiry.
  if (lineEnded && !closed_) idle_.expires_after(server_.limits().idle);
  if (input_.empty() && !Paused()) Read();
}

bool Connection::Paused() const { return post_ || closeWhenSent_ || closed_ || tlsPending_; }

void Connection::TakeLine(std::string_view line) {
  const SplitLine split = SplitProtocolLine(line);
  if (split.error != LineError::kNone) return Send(ErrorReply("INVALID-ARGUMENT"));
  SessionStep step = server_.Handle(session_, split.words);
  if (!step.log.empty()) Log(step.log);
  if (step.startTls && !input_.empty()) {
    // Lines sent behind STARTTLS, before the client could have seen the
    // answer: plain text that would pass for the TLS session's. Refused,
    // and the connection closed with them unread.
    LogLimited("starttls-pipelined", "closed: lines sent behind STARTTLS");
    step = SessionStep{ErrorReply("INVALID-ARGUMENT"), true, std::nullopt, ""};
  }
  Send(step.reply);
  if (step.close) closeWhenSent_ = true;
  if (step.startTls) tlsPending_ = true;
  if (step.post) {
    post_ = std::make_unique<WaitingPost>(WaitingPost{std::move(*step.post),
                                                      std::chrono::steady_clock::now() + server_.post().patience,
                                                      asio::steady_timer(stream_.socket().get_executor())});
    AttemptPost();
  }
}

// OK STARTTLS has gone out in plain text; nothing more is read until the
// handshake is done.
void Connection::StartTls() {
  stream_.StartTls(*server_.tls(), [self = shared_from_this()](const asio::error_code& error) {
    if (self->closed_) return;
    if (error) {
      self->LogLimited("tls-handshake", "closed: TLS handshake failed: " + error.message());
      return self->Close();
    }
    self->tlsPending_ = false;
    self->session_.TlsStarted(self->stream_.peerCertified());
    self->Read();
  });
}

void Connection::AttemptPost() {
  PostAttempt attempt = server_.units().TryPost(post_->request.unit, post_->request.command);
  if (attempt.outcome != PostOutcome::kBusy) return FinishPost(std::move(attempt));
  if (std::chrono::steady_clock::now() >= post_->deadline) {
    return FinishPost(PostAttempt{PostOutcome::kFailed, "", "its mailbox stayed busy"});
  }
  post_->retry.expires_after(server_.post().retry);
  post_->retry.async_wait([self = shared_from_this()](const asio::error_code& error) {
    if (error || self->closed_) return;
    self->AttemptPost();
    if (!self->post_) self->TakeInput();  // the lines that came after the command
  });
}

void Connection::FinishPost(PostAttempt attempt) {
  const PostRequest& request = post_->request;
  const std::string what = "INSTCMD " + request.command + " on " + request.ups + " by user " + session_.user();
  if (attempt.outcome == PostOutcome::kWritten) Log(what + ": put into " + attempt.mailbox);
  if (attempt.outcome == PostOutcome::kFailed) Log(what + " failed: " + attempt.detail);
  Send(session_.FinishPost(request, attempt, server_.state()));
  post_.reset();
}

void Connection::Send(std::string_view bytes) {
  if (closed_ || bytes.empty()) return;
  if (unsent_.size() + sending_.size() + bytes.size() > server_.limits().bytesPerConnection) {
    LogLimited("unsent", "closed: it does not read its replies (" + std::to_string(server_.limits().bytesPerConnection) +
                             " bytes unsent)");
    return Close();
  }
  unsent_.append(bytes);
  if (sending_.empty()) Write();
}

void Connection::Write() {
  if (unsent_.empty()) {
    if (closeWhenSent_) return Close();
    if (tlsPending_) StartTls();
    return;
  }
  sending_.swap(unsent_);
  stream_.Write(asio::buffer(sending_), [self = shared_from_this()](const asio::error_code& error, std::size_t) {
    if (self->closed_) return;
    if (error) return self->Close();
    self->sending_.clear();
    self->Write();
  });
}

void Connection::Log(const std::string& what) { server_.log().Write(what + " (client " + peer_ + ")"); }

void Connection::LogLimited(const std::string& kind, const std::string& what) {
  server_.log().WriteLimited(kind, what + " (client " + peer_ + "); said once a minute at most",
                             std::chrono::steady_clock::now());
}

}  // namespace kestra::upsd

// Each command that needs the session as a row of one table. The checks run
// in the order of the protocol's servers: user name and password given,
// argument count, unit known, then the user's rights.
#include "servers/upsd/session.h"

#include <algorithm>

#include "servers/upsd/protocol_line.h"

namespace kestra::upsd {
namespace {

// Used as maxWords, the largest size_t puts no upper bound on the number of words.
constexpr std::size_t kAnyWords = static_cast<std::size_t>(-1);

// A plain reply: the text only, with no post request and no log line.
SessionStep Reply(std::string text) { return SessionStep{std::move(text), false, std::nullopt, ""}; }
SessionStep Refuse(std::string_view word) { return Reply(ErrorReply(word)); }

// allCommands grants every command; otherwise the name must be in the set, and InstantCommand
// lowers it to lower case before asking.
bool MayRunCommand(const UserRights& rights, const std::string& command) {
  return rights.allCommands || rights.commands.contains(command);
}

}  // namespace

// Rows are tried in order. The columns are the command, the subcommand (empty for none), the least
// and most words counting the command itself, whether credentials are needed, and the handler. SET
// and GET have a row for each subcommand, and MASTER is a second row for Primary.
const Session::Rule Session::kRules[] = {
    {"USERNAME", "", 2, 2, false, &Session::SetUser},
    {"PASSWORD", "", 2, 2, false, &Session::SetPassword},
    {"LOGIN", "", 2, 2, true, &Session::LogIn},
    {"LOGOUT", "", 1, 1, false, &Session::LogOut},
    {"PRIMARY", "", 2, 2, true, &Session::Primary},
    {"MASTER", "", 2, 2, true, &Session::Primary},
    {"FSD", "", 2, 2, true, &Session::ForceShutdown},
    {"INSTCMD", "", 3, kAnyWords, true, &Session::InstantCommand},
    {"SET", "VAR", 5, kAnyWords, true, &Session::SetVariable},
    {"SET", "TRACKING", 3, kAnyWords, true, &Session::SetTracking},
    {"GET", "TRACKING", 2, kAnyWords, false, &Session::GetTracking},
    {"GET", "NUMLOGINS", 3, kAnyWords, false, &Session::GetLoginCount},
    {"LIST", "CLIENT", 3, kAnyWords, false, &Session::ListClients},
    {"STARTTLS", "", 1, kAnyWords, false, &Session::StartTls},
};

SessionStep Session::Handle(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  // An empty line goes to ReplyTo, as does any command missing from the table.
  if (words.empty()) return Reply(ReplyTo(words, snapshot));
  for (const Rule& rule : kRules) {
    if (!SameWord(words[0], rule.command)) continue;
    // Credentials are checked before the subcommand, and the SET VAR row comes first, so without
    // USERNAME any SET line gets USERNAME-REQUIRED whatever its subcommand.
    if (rule.needsCredentials && !user_) return Refuse("USERNAME-REQUIRED");
    if (rule.needsCredentials && !password_) return Refuse("PASSWORD-REQUIRED");
    // A row whose subcommand differs is skipped, so "GET VAR ..." passes both GET rows and reaches
    // ReplyTo.
    if (!rule.subcommand.empty() && (words.size() < 2 || !SameWord(words[1], rule.subcommand))) continue;
    // e.g. "LOGIN" alone has 1 word, fewer than 2, and gets INVALID-ARGUMENT; "INSTCMD ups cmd
    // value" has 4 words, which is allowed.
    if (words.size() < rule.minWords || words.size() > rule.maxWords) return Refuse("INVALID-ARGUMENT");
    // When a client certificate is required, a command that needs credentials is refused until the
    // connection has one.
    if (rule.needsCredentials && tls_.clientCertificateRequired && !certified_) return Refuse("ACCESS-DENIED");
    return (this->*rule.answer)(words, snapshot, state);
  }
  // SET has no subcommand that the read commands know.
  if (SameWord(words[0], "SET")) return Refuse("INVALID-ARGUMENT");
  return Reply(ReplyTo(words, snapshot));
}

// Rights are looked up again for each command from the current users, so ReplaceUsers also applies
// to sessions that already gave credentials.
const UserRights* Session::Rights(const ServerState& state) const {
  if (!user_ || !password_) return nullptr;
  return Authenticate(state.users, *user_, *password_);
}

SessionStep Session::SetUser(const Words& words, const ServerSnapshot&, ServerState&) {
  // The user name and the password can each be given once per session.
  if (user_) return Refuse("ALREADY-SET-USERNAME");
  user_ = words[1];
  return Reply("OK\n");
}

SessionStep Session::SetPassword(const Words& words, const ServerSnapshot&, ServerState&) {
  if (password_) return Refuse("ALREADY-SET-PASSWORD");
  password_ = words[1];
  return Reply("OK\n");
}

SessionStep Session::LogIn(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  // The unit is checked before the rights, so an unknown unit gets UNKNOWN-UPS even from a user
  // with no rights.
  const ServedUps* ups = FindUps(snapshot, words[1]);
  if (ups == nullptr) return Refuse("UNKNOWN-UPS");
  const UserRights* rights = Rights(state);
  if (rights == nullptr || rights->monitor == MonitorRole::kNone) return Refuse("ACCESS-DENIED");
  // Logins are kept by connection number, so a connection holds one login at most.
  if (LoggedIn(state)) return Refuse("ALREADY-LOGGED-IN");
  // The login records the unit's identity, so it stays with the unit across renames.
  state.logins.push_back(Login{client_, ups->unit, address_, *user_});
  return Reply("OK\n");
}

SessionStep Session::LogOut(const Words&, const ServerSnapshot&, ServerState& state) {
  // Removes every login this connection holds.
  End(state);
  return SessionStep{"OK Goodbye\n", true, std::nullopt, ""};
}

void Session::End(ServerState& state) {
  std::erase_if(state.logins, [this](const Login& login) { return login.client == client_; });
}

bool Session::LoggedIn(const ServerState& state) const {
  return std::any_of(state.logins.begin(), state.logins.end(),
                     [this](const Login& login) { return login.client == client_; });
}

SessionStep Session::Primary(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  // PRIMARY changes no state: it only checks the unit and the user's role.
  if (FindUps(snapshot, words[1]) == nullptr) return Refuse("UNKNOWN-UPS");
  const UserRights* rights = Rights(state);
  if (rights == nullptr || rights->monitor != MonitorRole::kPrimary) return Refuse("ACCESS-DENIED");
  // The older name gets the older answer.
  return Reply(SameWord(words[0], "MASTER") ? "OK MASTER-GRANTED\n" : "OK PRIMARY-GRANTED\n");
}

SessionStep Session::ForceShutdown(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  const ServedUps* ups = FindUps(snapshot, words[1]);
  if (ups == nullptr) return Refuse("UNKNOWN-UPS");
  const UserRights* rights = Rights(state);
  // A user who is not primary may still set FSD when mayForceShutdown is granted.
  if (rights == nullptr || (rights->monitor != MonitorRole::kPrimary && !rights->mayForceShutdown)) {
    return Refuse("ACCESS-DENIED");
  }
  // A repeated FSD still replies OK, but logs nothing because the unit was already in the set.
  const bool added = state.forcedShutdown.insert(ups->unit).second;
  SessionStep step = Reply("OK FSD-SET\n");
  if (added) step.log = "forced shutdown (FSD) set on " + ups->name + " by user " + *user_;
  return step;
}

SessionStep Session::InstantCommand(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  const ServedUps* ups = FindUps(snapshot, words[1]);
  if (ups == nullptr) return Refuse("UNKNOWN-UPS");
  // e.g. "Test.Battery.Start" becomes "test.battery.start" before it is checked against the rights
  // and posted.
  const std::string command = LowerWord(words[2]);
  const bool offered = std::any_of(ups->commands.begin(), ups->commands.end(),
                                   [&](const UpsCommand& offer) { return SameWord(offer.name, command); });
  if (!offered) return Refuse("CMD-NOT-SUPPORTED");
  const UserRights* rights = Rights(state);
  if (rights == nullptr || !MayRunCommand(*rights, command)) return Refuse("ACCESS-DENIED");
  // A value after the command is ignored: none of the unit's commands takes one.
  return SessionStep{"", false, PostRequest{ups->unit, ups->name, command, tracking_}, ""};
}

std::string Session::FinishPost(const PostRequest& request, const PostAttempt& attempt, ServerState& state) {
  switch (attempt.outcome) {
    case PostOutcome::kNotSupported: return ErrorReply("CMD-NOT-SUPPORTED");
    case PostOutcome::kWritten:
      if (!request.tracked) return "OK\n";
      // The pending command's mailbox is what UpdateTracking watches until the unit takes it.
      return "OK TRACKING " + TrackCommand(state, TrackingState::kPending, attempt.mailbox, request.unit) + "\n";
    case PostOutcome::kBusy:
    case PostOutcome::kFailed: break;
  }
  // A followed command is accepted and fails later, as a unit's refusal would.
  if (!request.tracked) return ErrorReply("INSTCMD-FAILED");
  // TrackCommand stores no unit for a command that starts as failed.
  return "OK TRACKING " + TrackCommand(state, TrackingState::kFailed, "", request.unit) + "\n";
}

SessionStep Session::SetVariable(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  // The words are SET VAR <ups> <variable> <value>, so words[2] is the unit and words[3] the
  // variable.
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return Refuse("UNKNOWN-UPS");
  const UserRights* rights = Rights(state);
  // The rights are checked before the variable is looked up.
  if (rights == nullptr || !rights->maySet) return Refuse("ACCESS-DENIED");
  const bool known = std::any_of(ups->variables.begin(), ups->variables.end(),
                                 [&](const UpsVariable& variable) { return SameWord(variable.name, words[3]); });
  // Every variable reflects the unit as the agent reads it: none can be set.
  return Refuse(known ? "READONLY" : "VAR-NOT-SUPPORTED");
}

SessionStep Session::SetTracking(const Words& words, const ServerSnapshot&, ServerState&) {
  // Tracking is a setting of this session only; any word other than ON or OFF is refused.
  if (SameWord(words[2], "ON")) {
    tracking_ = true;
  } else if (SameWord(words[2], "OFF")) {
    tracking_ = false;
  } else {
    return Refuse("INVALID-ARGUMENT");
  }
  return Reply("OK\n");
}

SessionStep Session::GetTracking(const Words& words, const ServerSnapshot&, ServerState& state) {
  // "GET TRACKING" alone reports the session's setting; asking about an identifier needs tracking
  // on.
  if (words.size() == 2) return Reply(tracking_ ? "ON\n" : "OFF\n");
  if (!tracking_) return Refuse("FEATURE-NOT-CONFIGURED");
  // The lookup is exact, so an identifier written in lower case gets UNKNOWN.
  const auto found = state.tracking.find(words[2]);
  if (found == state.tracking.end()) return Refuse("UNKNOWN");
  switch (found->second.state) {
    case TrackingState::kPending: return Reply("PENDING\n");
    case TrackingState::kSuccess: return Reply("SUCCESS\n");
    case TrackingState::kFailed: break;
  }
  // A failed command is reported as an error reply.
  return Refuse("FAILED");
}

SessionStep Session::GetLoginCount(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return Refuse("UNKNOWN-UPS");
  // The name is echoed as the client wrote it, while the count goes by unit identity.
  return Reply("NUMLOGINS " + words[2] + " " + std::to_string(LoginCount(state, ups->unit)) + "\n");
}

SessionStep Session::ListClients(const Words& words, const ServerSnapshot& snapshot, ServerState& state) {
  const ServedUps* ups = FindUps(snapshot, words[2]);
  if (ups == nullptr) return Refuse("UNKNOWN-UPS");
  std::string reply = "BEGIN LIST CLIENT " + words[2] + "\n";
  for (const Login& login : state.logins) {
    // CLIENT lines carry the unit's own name, while the header and footer echo the word as the
    // client wrote it.
    if (login.unit == ups->unit) reply += "CLIENT " + ups->name + " " + login.address + "\n";
  }
  return Reply(reply + "END LIST CLIENT " + words[2] + "\n");
}

SessionStep Session::StartTls(const Words&, const ServerSnapshot&, ServerState&) {
  if (!tls_.offered) return Refuse("FEATURE-NOT-CONFIGURED");
  // A second STARTTLS is refused once one has been accepted on this connection.
  if (tlsRequested_) return Refuse("ALREADY-SSL-MODE");
  tlsRequested_ = true;
  SessionStep step = Reply("OK STARTTLS\n");
  // The step carries both the "OK STARTTLS" reply and the flag that asks for TLS.
  step.startTls = true;
  return step;
}

}  // namespace kestra::upsd

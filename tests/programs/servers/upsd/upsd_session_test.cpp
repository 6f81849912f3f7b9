// The commands that need a session (credentials, logins, FSD, INSTCMD, SET,
// TRACKING) as golden transcripts compared whole, one per kind of user. The
// replies and ERR words, and the order of the checks (user name and password
// given, argument count, unit known, command or variable known, rights), are
// those Debian's upsd 2.8.0 gave on loopback to the same lines from users with
// the same rights. Differences on purpose: every variable is read-only here
// (READONLY where that server set a writable one), and a followed INSTCMD
// whose mailbox cannot be written is accepted and then reported as failed.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <span>
#include <string>

#include "servers/upsd/protocol_line.h"
#include "servers/upsd/session.h"

namespace kestra::upsd {
namespace {

// The one unit's identity, a folder and an address. Forced shutdown is recorded under this value,
// and the fixture's mailbox path lies in the same folder.
const UnitId kRack{"/srv/k/3001/", "127.0.0.2"};

// One unit named Rack with a single variable, ups.status at "OL", and a single instant command,
// test.system.start. Every transcript here resolves "Rack" against this snapshot, whatever case
// the request uses.
ServerSnapshot OneUnit() {
  ServerSnapshot snapshot;
  snapshot.version = "kestra-upsd 9.8.7";
  // In order: the served name, a description, a false flag, the variables as name, value, type and
  // description, the commands as name and description, and the unit's identity.
  snapshot.units.push_back({"Rack", "Rack at 127.0.0.2", false,
                            {{"ups.status", "OL", "STRING:32", "UPS status"}},
                            {{"test.system.start", "Start a system test"}},
                            kRack});
  return snapshot;
}

// Five users, one for each kind of right: a primary and a secondary monitor, an operator allowed
// one command, "all" with every command and the SET action, and "fsd" with only the FSD action.
Users SomeUsers() {
  Users users;
  std::string error;
  // The indented lines and the quoted password with a space inside must parse. The secondary later
  // logs in by sending PASSWORD "two words" with its quotes.
  EXPECT_TRUE(ParseUsers("[primary]\n password = p1\n upsmon primary\n"
                         "[secondary]\n password = \"two words\"\n upsmon secondary\n"
                         "[operator]\n password = o1\n instcmds = test.system.start\n"
                         "[all]\n password = a1\n instcmds = ALL\n actions = SET\n"
                         "[fsd]\n password = f1\n actions = FSD\n",
                         "users", users, error))
      << error;
  return users;
}

// Transcript matches these marker lines by their exact text, so no protocol request can be taken
// for them. Only the first one tells the session that a certificate was shown.
constexpr char kHandshakeCertified[] = "(handshake, a certificate of the authority shown)";
constexpr char kHandshakeUncertified[] = "(handshake, no certificate shown)";

// Every Session in a test works on this one snapshot and this one ServerState. Logins, FSD and
// tracking made through one session are therefore seen by the others.
struct Fixture {
  ServerSnapshot snapshot = OneUnit();
  ServerState state;
  // This attempt finishes every INSTCMD post in a transcript. Its mailbox path is the one the
  // pending-command test expects the taken check to be asked about.
  PostAttempt attempt{PostOutcome::kWritten, "/srv/k/3001/Cmdbuffer.Dat", ""};

  Fixture() {
    state.users = SomeUsers();
    // Tracking identifiers from a counter, so that transcripts hold them.
    state.randomBytes = [next = std::uint8_t{0}](std::span<std::uint8_t> bytes) mutable {
      for (std::uint8_t& byte : bytes) byte = next++;
    };
  }

  // Each request line ("> ") followed by the reply it gets; an INSTCMD's post
  // ends with `attempt`. The lines kHandshake* stand for the connection's TLS
  // handshake, with and without a certificate of the client authority.
  std::string Transcript(Session& session, const std::string& requests) {
    // Only text up to a newline counts as a request, so each request must end with "\n". An empty
    // string yields an empty transcript, as the untracked outcome cases rely on.
    std::string transcript;
    std::size_t start = 0;
    for (std::size_t end; (end = requests.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = requests.substr(start, end - start);
      // A marker stands for the handshake itself and is not a request. It is echoed without the ">
      // " prefix and never reaches Handle.
      if (line == kHandshakeCertified || line == kHandshakeUncertified) {
        session.TlsStarted(line == kHandshakeCertified);
        transcript += line + "\n";
        continue;
      }
      // SplitProtocolLine keeps a quoted argument as one word. That is why PASSWORD "two words"
      // counts as one argument and not as two.
      const SessionStep step = session.Handle(SplitProtocolLine(line).words, snapshot, state);
      transcript += "> " + line + "\n" + step.reply;
      // Here the post is finished at once with the fixture's attempt, so its reply follows the
      // step's reply on the same request.
      if (step.post) transcript += session.FinishPost(*step.post, attempt, state);
      // These notes come after the reply and after any post result. A LOGOUT's "OK Goodbye"
      // therefore precedes "(closed)".
      if (step.close) transcript += "(closed)\n";
      if (step.startTls) transcript += "(TLS from here)\n";
    }
    return transcript;
  }
};

// Before USERNAME, every command that needs credentials is refused with USERNAME-REQUIRED, however
// many arguments it has. GET TRACKING without an identifier is answered anyway. A wrong password
// is accepted with OK and is only refused at LOGIN, and once one password has been given a second
// is refused even though the first was wrong.
TEST(UpsdSession, RefusesCommandsThatNeedCredentialsBeforeLookingAtThem) {
  Fixture fixture;
  Session session(1, "127.0.0.1");
  EXPECT_EQ(fixture.Transcript(session,
                               "LOGIN Rack\n"
                               "LOGIN\n"
                               "INSTCMD\n"
                               "SET FOO\n"
                               "FSD nope\n"
                               "PRIMARY Rack\n"
                               "SET TRACKING ON\n"
                               "GET TRACKING\n"
                               "GET TRACKING 1234\n"
                               "USERNAME\n"
                               "USERNAME a b\n"
                               "USERNAME primary\n"
                               "USERNAME again\n"
                               "LOGIN Rack\n"
                               "PASSWORD\n"
                               "PASSWORD wrong\n"
                               "PASSWORD p1\n"
                               "LOGIN Rack\n"
                               "STARTTLS now\n"
                               "LOGOUT extra\n"
                               "LOGOUT\n"),
            "> LOGIN Rack\nERR USERNAME-REQUIRED\n"
            "> LOGIN\nERR USERNAME-REQUIRED\n"
            "> INSTCMD\nERR USERNAME-REQUIRED\n"
            "> SET FOO\nERR USERNAME-REQUIRED\n"
            "> FSD nope\nERR USERNAME-REQUIRED\n"
            "> PRIMARY Rack\nERR USERNAME-REQUIRED\n"
            "> SET TRACKING ON\nERR USERNAME-REQUIRED\n"
            "> GET TRACKING\nOFF\n"
            "> GET TRACKING 1234\nERR FEATURE-NOT-CONFIGURED\n"
            "> USERNAME\nERR INVALID-ARGUMENT\n"
            "> USERNAME a b\nERR INVALID-ARGUMENT\n"
            "> USERNAME primary\nOK\n"
            "> USERNAME again\nERR ALREADY-SET-USERNAME\n"
            "> LOGIN Rack\nERR PASSWORD-REQUIRED\n"
            "> PASSWORD\nERR INVALID-ARGUMENT\n"
            "> PASSWORD wrong\nOK\n"
            "> PASSWORD p1\nERR ALREADY-SET-PASSWORD\n"
            "> LOGIN Rack\nERR ACCESS-DENIED\n"
            "> STARTTLS now\nERR FEATURE-NOT-CONFIGURED\n"
            "> LOGOUT extra\nERR INVALID-ARGUMENT\n"
            "> LOGOUT\nOK Goodbye\n(closed)\n");
}

// Both sessions share fixture.state, so the secondary's earlier login makes the primary's count 2.
// Which unit a login names is checked before the user's rights. "rack" in lower case logs in, and
// a second LOGIN in the same session is refused.
TEST(UpsdSession, APrimaryLogsInOnceSetsFsdForEveryClientAndItsLoginEndsWithItsConnection) {
  Fixture fixture;
  Session primary(1, "127.0.0.1");
  Session secondary(2, "::1");
  EXPECT_EQ(fixture.Transcript(secondary,
                               "USERNAME secondary\n"
                               "PASSWORD \"two words\"\n"
                               "LOGIN nope\n"
                               "LOGIN rack\n"
                               "LOGIN Rack\n"
                               "PRIMARY Rack\n"
                               "MASTER Rack\n"
                               "FSD Rack\n"),
            "> USERNAME secondary\nOK\n"
            "> PASSWORD \"two words\"\nOK\n"
            "> LOGIN nope\nERR UNKNOWN-UPS\n"
            "> LOGIN rack\nOK\n"
            "> LOGIN Rack\nERR ALREADY-LOGGED-IN\n"
            "> PRIMARY Rack\nERR ACCESS-DENIED\n"
            "> MASTER Rack\nERR ACCESS-DENIED\n"
            "> FSD Rack\nERR ACCESS-DENIED\n");
  EXPECT_EQ(fixture.Transcript(primary,
                               "USERNAME primary\n"
                               "PASSWORD p1\n"
                               "LOGIN Rack extra\n"
                               "LOGIN Rack\n"
                               "GET NUMLOGINS RACK\n"
                               "GET NUMLOGINS\n"
                               "GET NUMLOGINS nope\n"
                               "LIST CLIENT rack\n"
                               "LIST CLIENT nope\n"
                               "PRIMARY Rack\n"
                               "MASTER Rack\n"
                               "PRIMARY nope\n"
                               "PRIMARY Rack extra\n"
                               "FSD Rack\n"),
            "> USERNAME primary\nOK\n"
            "> PASSWORD p1\nOK\n"
            "> LOGIN Rack extra\nERR INVALID-ARGUMENT\n"
            "> LOGIN Rack\nOK\n"
            "> GET NUMLOGINS RACK\nNUMLOGINS RACK 2\n"
            "> GET NUMLOGINS\nERR INVALID-ARGUMENT\n"
            "> GET NUMLOGINS nope\nERR UNKNOWN-UPS\n"
            "> LIST CLIENT rack\nBEGIN LIST CLIENT rack\nCLIENT Rack ::1\nCLIENT Rack 127.0.0.1\nEND LIST CLIENT rack\n"
            "> LIST CLIENT nope\nERR UNKNOWN-UPS\n"
            "> PRIMARY Rack\nOK PRIMARY-GRANTED\n"
            "> MASTER Rack\nOK MASTER-GRANTED\n"
            "> PRIMARY nope\nERR UNKNOWN-UPS\n"
            "> PRIMARY Rack extra\nERR INVALID-ARGUMENT\n"
            "> FSD Rack\nOK FSD-SET\n");
  // FSD is kept in the shared state by unit identity, not by served name.
  EXPECT_EQ(fixture.state.forcedShutdown, std::set<UnitId>{kRack});
  // Handle does not change the snapshot, so the test rebuilds it with the forced shutdown applied.
  // That is how the later reader sees "FSD OL".
  fixture.snapshot = WithForcedShutdown(fixture.snapshot, fixture.state.forcedShutdown);
  // Ending the secondary's session drops its login, so the reader counts 1 where the primary
  // counted 2.
  secondary.End(fixture.state);
  Session reader(3, "127.0.0.3");
  EXPECT_EQ(fixture.Transcript(reader, "GET VAR Rack ups.status\nGET NUMLOGINS Rack\n"),
            "> GET VAR Rack ups.status\nVAR Rack ups.status \"FSD OL\"\n"
            "> GET NUMLOGINS Rack\nNUMLOGINS Rack 1\n");
}

// The FSD action sets FSD with no LOGIN, and an unknown unit is still refused first. PRIMARY and
// LOGIN remain denied because this user has no monitor rights.
TEST(UpsdSession, AnFsdActionSetsFsdWithoutAMonitorLogin) {
  Fixture fixture;
  Session session(1, "127.0.0.1");
  EXPECT_EQ(fixture.Transcript(session, "USERNAME fsd\nPASSWORD f1\nFSD nope\nFSD Rack\nPRIMARY Rack\nLOGIN Rack\n"),
            "> USERNAME fsd\nOK\n> PASSWORD f1\nOK\n"
            "> FSD nope\nERR UNKNOWN-UPS\n"
            "> FSD Rack\nOK FSD-SET\n"
            "> PRIMARY Rack\nERR ACCESS-DENIED\n"
            "> LOGIN Rack\nERR ACCESS-DENIED\n");
}

// For INSTCMD the order of refusals is argument count, then unit, then whether the command is
// known. A command name in upper case with extra words is accepted. SET TRACKING takes "on" in any
// case and ignores extra words, but refuses other values. Once tracking is on, the written post
// gets an identifier whose state is PENDING.
TEST(UpsdSession, InstantCommandsNeedTheCommandInTheUsersListAndFollowTheMailbox) {
  Fixture fixture;
  Session session(1, "127.0.0.1");
  EXPECT_EQ(fixture.Transcript(session,
                               "USERNAME operator\n"
                               "PASSWORD o1\n"
                               "INSTCMD Rack\n"
                               "INSTCMD nope test.system.start\n"
                               "INSTCMD Rack load.off\n"
                               "INSTCMD Rack TEST.SYSTEM.START 5 extra\n"
                               "SET VAR Rack ups.status OB\n"
                               "SET TRACKING maybe\n"
                               "SET TRACKING\n"
                               "SET TRACKING on extra\n"
                               "GET TRACKING\n"
                               "INSTCMD Rack test.system.start\n"
                               "GET TRACKING 00010203-0405-4607-8809-0A0B0C0D0E0F\n"
                               "GET TRACKING unknown\n"),
            "> USERNAME operator\nOK\n"
            "> PASSWORD o1\nOK\n"
            "> INSTCMD Rack\nERR INVALID-ARGUMENT\n"
            "> INSTCMD nope test.system.start\nERR UNKNOWN-UPS\n"
            "> INSTCMD Rack load.off\nERR CMD-NOT-SUPPORTED\n"
            "> INSTCMD Rack TEST.SYSTEM.START 5 extra\nOK\n"
            "> SET VAR Rack ups.status OB\nERR ACCESS-DENIED\n"
            "> SET TRACKING maybe\nERR INVALID-ARGUMENT\n"
            "> SET TRACKING\nERR INVALID-ARGUMENT\n"
            "> SET TRACKING on extra\nOK\n"
            "> GET TRACKING\nON\n"
            "> INSTCMD Rack test.system.start\nOK TRACKING 00010203-0405-4607-8809-0A0B0C0D0E0F\n"
            "> GET TRACKING 00010203-0405-4607-8809-0A0B0C0D0E0F\nPENDING\n"
            "> GET TRACKING unknown\nERR UNKNOWN\n");
}

// Even a user holding the SET action meets READONLY for a known variable. A missing value, an
// unknown unit and an unknown variable are each refused before the rights are checked.
TEST(UpsdSession, EveryVariableIsReadOnlyForAUserAllowedToSet) {
  Fixture fixture;
  Session session(1, "127.0.0.1");
  EXPECT_EQ(fixture.Transcript(session,
                               "USERNAME all\n"
                               "PASSWORD a1\n"
                               "SET\n"
                               "SET FOO a b\n"
                               "SET VAR Rack ups.status\n"
                               "SET VAR nope ups.status OB\n"
                               "SET VAR Rack no.such OB\n"
                               "SET VAR RACK UPS.STATUS OB extra\n"
                               "INSTCMD Rack test.system.start\n"),
            "> USERNAME all\nOK\n"
            "> PASSWORD a1\nOK\n"
            "> SET\nERR INVALID-ARGUMENT\n"
            "> SET FOO a b\nERR INVALID-ARGUMENT\n"
            "> SET VAR Rack ups.status\nERR INVALID-ARGUMENT\n"
            "> SET VAR nope ups.status OB\nERR UNKNOWN-UPS\n"
            "> SET VAR Rack no.such OB\nERR VAR-NOT-SUPPORTED\n"
            "> SET VAR RACK UPS.STATUS OB extra\nERR READONLY\n"
            "> INSTCMD Rack test.system.start\nOK\n");
}

// Each row takes one post outcome, with and without tracking, to its reply. Untracked, a busy
// mailbox and a failure both give INSTCMD-FAILED. Tracked, a failure still earns an identifier,
// and tracking reports it as failed.
TEST(UpsdSession, TheOutcomeOfAPostGivesTheReplyAndWhatTrackingSays) {
  struct Case {
    PostOutcome outcome;
    bool tracked;
    std::string reply;     // "OK TRACKING" stands for one with its identifier
    std::string tracking;  // what GET TRACKING says then
  };
  const Case cases[] = {
      {PostOutcome::kWritten, false, "OK\n", ""},
      {PostOutcome::kNotSupported, false, "ERR CMD-NOT-SUPPORTED\n", ""},
      {PostOutcome::kFailed, false, "ERR INSTCMD-FAILED\n", ""},
      {PostOutcome::kBusy, false, "ERR INSTCMD-FAILED\n", ""},
      {PostOutcome::kWritten, true, "OK TRACKING", "PENDING\n"},
      {PostOutcome::kNotSupported, true, "ERR CMD-NOT-SUPPORTED\n", ""},
      {PostOutcome::kFailed, true, "OK TRACKING", "ERR FAILED\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << static_cast<int>(c.outcome) << (c.tracked ? " tracked" : ""));
    Fixture fixture;
    Session session(1, "127.0.0.1");
    // The transcript before FinishPost is not compared. The tracked flag reaches FinishPost
    // through the request built below.
    fixture.Transcript(session, c.tracked ? "USERNAME x\nPASSWORD y\nSET TRACKING ON\n" : "");
    // In order: the unit's identity, its served name, the command, and whether the post is
    // tracked.
    const PostRequest request{kRack, "Rack", "test.system.start", c.tracked};
    const std::string reply = session.FinishPost(request, PostAttempt{c.outcome, "mailbox", "why"}, fixture.state);
    // Untracked rows and the tracked not-supported row must leave no identifier in the reply and
    // nothing in state.tracking.
    if (c.tracking.empty()) {
      EXPECT_EQ(reply, c.reply);
      EXPECT_TRUE(fixture.state.tracking.empty());
      continue;
    }
    ASSERT_TRUE(reply.starts_with(c.reply + " ")) << reply;
    // The reply is the expected prefix, one space and then the 36-character identifier. For
    // example "OK TRACKING " is 12 characters, so the identifier starts at offset 12.
    const std::string id = reply.substr(c.reply.size() + 1, 36);
    EXPECT_EQ(fixture.Transcript(session, "GET TRACKING " + id + "\n"), "> GET TRACKING " + id + "\n" + c.tracking);
  }
}

TEST(UpsdSession, APendingCommandSucceedsOnceItsMailboxIsTaken) {
  Fixture fixture;
  Session session(1, "127.0.0.1");
  fixture.Transcript(session, "USERNAME operator\nPASSWORD o1\nSET TRACKING ON\n");
  const std::string reply = fixture.Transcript(session, "INSTCMD Rack test.system.start\n");
  // The offset 9 skips "TRACKING " with its space, so the 36 characters taken are the identifier
  // itself.
  const std::string id = reply.substr(reply.find("TRACKING ") + 9, 36);
  std::vector<std::string> asked;
  // The check answers false when first asked and true from then on. It also records each mailbox
  // it is asked about.
  const auto taken = [&](const std::string& mailbox) {
    asked.push_back(mailbox);
    return asked.size() > 1;
  };
  // On the first update the mailbox is not taken yet, so the command stays PENDING.
  UpdateTracking(fixture.state, taken);
  EXPECT_EQ(fixture.Transcript(session, "GET TRACKING " + id + "\n"), "> GET TRACKING " + id + "\nPENDING\n");
  UpdateTracking(fixture.state, taken);
  // The command settled on the second update, and this third update asks nothing. That is why
  // asked holds exactly two entries.
  UpdateTracking(fixture.state, taken);
  EXPECT_EQ(fixture.Transcript(session, "GET TRACKING " + id + "\n"), "> GET TRACKING " + id + "\nSUCCESS\n");
  EXPECT_EQ(asked, (std::vector<std::string>{"/srv/k/3001/Cmdbuffer.Dat", "/srv/k/3001/Cmdbuffer.Dat"}));
}

// Filling the table to kMaxTrackedCommands keeps the first identifier. One more entry leaves the
// size at the cap and the first identifier gone, so the oldest entry is the one forgotten.
TEST(UpsdSession, TrackingForgetsTheOldestCommandBeyondItsCap) {
  ServerState state;
  const std::string first = TrackCommand(state, TrackingState::kPending, "m");
  for (std::size_t i = 1; i < kMaxTrackedCommands; ++i) TrackCommand(state, TrackingState::kPending, "m");
  EXPECT_TRUE(state.tracking.contains(first));
  const std::string last = TrackCommand(state, TrackingState::kPending, "m");
  EXPECT_EQ(state.tracking.size(), kMaxTrackedCommands);
  EXPECT_FALSE(state.tracking.contains(first));
  EXPECT_TRUE(state.tracking.contains(last));
  EXPECT_EQ(last.size(), 36U);
  EXPECT_EQ(last[14], '4');  // a version 4 UUID
}

// Each identifier is drawn afresh from the system: no state of the server's
// (a generator and its seed, copied or guessed) gives the next one.
TEST(UpsdSession, TrackingIdentifiersComeFromTheSystemsRandomSourceEachTime) {
  ServerState state;
  // The copy takes the state before any draw. Its identifier still differs, so nothing copied with
  // the state decides the next identifier.
  ServerState copy = state;
  EXPECT_NE(TrackCommand(state, TrackingState::kPending, "m"), TrackCommand(copy, TrackingState::kPending, "m"));
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const std::string id = TrackCommand(state, TrackingState::kPending, "m");
    ASSERT_EQ(id.size(), 36U);
    // The dashes at 8, 13, 18 and 23 give the 8-4-4-4-12 text form, and the check below allows
    // only upper-case hexadecimal digits.
    for (const std::size_t dash : {8, 13, 18, 23}) EXPECT_EQ(id[dash], '-') << id;
    EXPECT_EQ(id[14], '4') << id;                                    // version 4
    EXPECT_NE(std::string("89AB").find(id[19]), std::string::npos) << id;  // RFC 9562 variant
    EXPECT_EQ(id.find_first_not_of("0123456789ABCDEF-"), std::string::npos) << id;
    seen.insert(id);
  }
  // A thousand draws with no repeat.
  EXPECT_EQ(seen.size(), 1000U);
}

// A session made without TlsTerms refuses STARTTLS every time. When TLS is offered, STARTTLS
// ignores extra words. Once accepted it is refused as ALREADY-SSL-MODE, even before the handshake
// has happened.
TEST(UpsdSession, StartTlsIsAnsweredOnceWhenOfferedAndRefusedOtherwise) {
  Fixture fixture;
  Session plain(1, "127.0.0.1");
  EXPECT_EQ(fixture.Transcript(plain, "STARTTLS\nSTARTTLS\n"),
            "> STARTTLS\nERR FEATURE-NOT-CONFIGURED\n"
            "> STARTTLS\nERR FEATURE-NOT-CONFIGURED\n");
  Session offered(2, "127.0.0.1", TlsTerms{true, false});
  EXPECT_EQ(fixture.Transcript(offered,
                               "STARTTLS extra words\n"
                               "STARTTLS\n" +
                                   std::string(kHandshakeUncertified) +
                                   "\n"
                                   "STARTTLS\n"
                                   "USERNAME primary\n"
                                   "PASSWORD p1\n"
                                   "LOGIN Rack\n"),
            "> STARTTLS extra words\nOK STARTTLS\n(TLS from here)\n"
            "> STARTTLS\nERR ALREADY-SSL-MODE\n" +
                std::string(kHandshakeUncertified) +
                "\n"
                "> STARTTLS\nERR ALREADY-SSL-MODE\n"
                "> USERNAME primary\nOK\n"
                "> PASSWORD p1\nOK\n"
                "> LOGIN Rack\nOK\n");
}

// With a client authority, every command that uses the password waits for
// a certificate it signed: in plain text, and over TLS without one, the
// rights are never looked at.
TEST(UpsdSession, AClientAuthorityRefusesCommandsWithCredentialsUntilACertificateIsShown) {
  // These are the commands that use the password, each of which is refused while no certificate
  // has been shown.
  Fixture fixture;
  const std::string commands =
      "LOGIN Rack\n"
      "PRIMARY Rack\n"
      "FSD Rack\n"
      "INSTCMD Rack test.system.start\n"
      "SET VAR Rack ups.status OB\n"
      "SET TRACKING ON\n";
  const std::string refused =
      "> LOGIN Rack\nERR ACCESS-DENIED\n"
      "> PRIMARY Rack\nERR ACCESS-DENIED\n"
      "> FSD Rack\nERR ACCESS-DENIED\n"
      "> INSTCMD Rack test.system.start\nERR ACCESS-DENIED\n"
      "> SET VAR Rack ups.status OB\nERR ACCESS-DENIED\n"
      "> SET TRACKING ON\nERR ACCESS-DENIED\n";
  // With the second flag of TlsTerms set, USERNAME and PASSWORD still get OK in plain text, and
  // GET NUMLOGINS is answered because it needs no password.
  Session session(1, "127.0.0.1", TlsTerms{true, true});
  EXPECT_EQ(fixture.Transcript(session, "USERNAME primary\nPASSWORD p1\nGET NUMLOGINS Rack\n" + commands),
            "> USERNAME primary\nOK\n> PASSWORD p1\nOK\n> GET NUMLOGINS Rack\nNUMLOGINS Rack 0\n" + refused);
  // The same session, after a handshake without a certificate, is still refused each of these
  // commands.
  EXPECT_EQ(fixture.Transcript(session, "STARTTLS\n" + std::string(kHandshakeUncertified) + "\n" + commands),
            "> STARTTLS\nOK STARTTLS\n(TLS from here)\n" + std::string(kHandshakeUncertified) + "\n" + refused);
  // A fresh session that shows a certificate logs in and is granted PRIMARY with the same
  // credentials.
  Session certified(2, "127.0.0.1", TlsTerms{true, true});
  EXPECT_EQ(fixture.Transcript(certified, "STARTTLS\n" + std::string(kHandshakeCertified) +
                                              "\nUSERNAME primary\nPASSWORD p1\nLOGIN Rack\nPRIMARY Rack\n"),
            "> STARTTLS\nOK STARTTLS\n(TLS from here)\n" + std::string(kHandshakeCertified) +
                "\n> USERNAME primary\nOK\n> PASSWORD p1\nOK\n> LOGIN Rack\nOK\n> PRIMARY Rack\nOK PRIMARY-GRANTED\n");
  // The refused FSD commands left nothing behind, and only the certified session's login was
  // recorded.
  EXPECT_TRUE(fixture.state.forcedShutdown.empty());
  EXPECT_EQ(fixture.state.logins.size(), 1U);
}

}  // namespace
}  // namespace kestra::upsd

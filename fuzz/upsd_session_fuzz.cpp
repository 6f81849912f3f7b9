// kestra-upsd's sessions driven by arbitrary command sequences against a
// fake unit access whose lists change between the lines. Each input line is
// one of:
//   \x01 MASK ROTATION OUTCOME   the units listed from now on (MASK over a
//                                pool of six in two folders, display names
//                                rotated), a post's outcome, then a Tick
//   \x02 N                       the next lines come from client N % 4
//   \x03                         that client's connection ends
//   anything else                a protocol line from the current client
// Invariants: every line is answered or refused with whole lines; the server
// keeps no login, forced shutdown or pending command for a unit it does not
// serve; a name once served stays with its unit, and no two units share one.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "fuzz_agent.h"
#include "support/fakes.h"
#include "servers/upsd/protocol_line.h"
#include "servers/upsd/server.h"

namespace {

using namespace kestra;
using fuzzing::Require;

constexpr std::size_t kClients = 4;

const upsd::UnitId kPool[] = {{"/f/3001/", "127.0.0.2"}, {"/f/3001/", "127.0.0.3"}, {"/f/3002/", "127.0.0.2"},
                              {"/f/3002/", "127.0.0.4"}, {"/g/3001/", "127.0.0.5"}, {"/f/3001/", "127.0.0.6"}};
constexpr std::size_t kPoolSize = std::size(kPool);
const char* const kDisplayNames[kPoolSize] = {"Alpha", "alpha", "Bravo", "", "Rack-3001-0", "a b\x01"};

class FakeUnits final : public upsd::UnitAccess {
 public:
  FakeUnits() { snapshot_.version = "kestra-upsd 0"; }

  void List(std::uint8_t mask, std::uint8_t rotation) {
    snapshot_.units.clear();
    for (std::size_t i = 0; i < kPoolSize; ++i) {
      if ((mask & (1U << i)) == 0) continue;
      snapshot_.units.push_back({"", kPool[i].address, (mask & 0x80) != 0 && i == 0,
                                 {{"ups.status", "OL", "STRING:32", "UPS status"}},
                                 {{"test.system.start", "Start a system test"}}, kPool[i],
                                 kDisplayNames[(i + rotation) % kPoolSize], snapshot_.units.size()});
    }
  }

  bool Refresh() override { return true; }
  const upsd::ServerSnapshot& Snapshot() const override { return snapshot_; }
  upsd::PostAttempt TryPost(const upsd::UnitId& unit, std::string_view) override {
    const bool listed = std::any_of(snapshot_.units.begin(), snapshot_.units.end(),
                                    [&](const upsd::ServedUps& ups) { return ups.unit == unit; });
    Require(listed, "a command posted for a unit not listed");
    return {outcome, "/f/Cmdbuffer.Dat", "fuzz"};
  }
  bool Taken(const std::string&) override { return taken = !taken; }

  upsd::PostOutcome outcome = upsd::PostOutcome::kWritten;
  bool taken = false;

 private:
  upsd::ServerSnapshot snapshot_;
};

upsd::Users FuzzUsers() {
  upsd::Users users;
  std::string error;
  upsd::ParseUsers("[p]\npassword = p\nupsmon primary\ninstcmds = all\nactions = SET FSD\n"
                   "[s]\npassword = s\nupsmon secondary\n",
                   "users", users, error);
  return users;
}

void RequireWholeLines(const std::string& reply) {
  Require(!reply.empty() && reply.back() == '\n', "a line neither answered nor refused");
  Require(reply.find("\n\n") == std::string::npos && reply.front() != '\n', "an empty reply line");
  if (reply.starts_with("ERR ")) Require(reply.find('\n') == reply.size() - 1, "a refusal of more than one line");
}

// What the server keeps is for served units only; names stay and are distinct.
void RequireStateOfServedUnits(upsd::Server& server, std::map<upsd::UnitId, std::string>& names) {
  const upsd::ServerSnapshot& shown = server.shown();
  std::set<upsd::UnitId> served;
  std::set<std::string> taken;
  for (const upsd::ServedUps& ups : shown.units) {
    served.insert(ups.unit);
    Require(taken.insert(upsd::LowerWord(ups.name)).second, "two units served under one name");
    const auto [given, added] = names.emplace(ups.unit, ups.name);
    Require(given->second == ups.name, "a unit's name changed");
  }
  const upsd::ServerState& state = server.state();
  for (const upsd::UnitId& unit : state.forcedShutdown) Require(served.contains(unit), "FSD kept for a unit not served");
  for (const upsd::Login& login : state.logins) Require(served.contains(login.unit), "a login to a unit not served");
  for (const auto& [id, command] : state.tracking) {
    if (command.state == upsd::TrackingState::kPending) {
      Require(served.contains(command.unit), "a command pending for a unit not served");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const testing::FakeClock clock;
  std::ostringstream discarded;
  servers::ServerLog log("kestra-upsd", clock, discarded);
  asio::io_context io;
  FakeUnits units;
  units.List(0x07, 0);
  upsd::Server server(io, units, FuzzUsers(), upsd::kServerLimits, log, {{"Pinned", kPool[3]}});
  std::map<upsd::UnitId, std::string> names;
  std::array<std::optional<upsd::Session>, kClients> clients;
  std::size_t current = 0;
  std::uint64_t nextClient = 0;

  const std::string input(reinterpret_cast<const char*>(data), size);
  for (std::size_t start = 0; start < input.size();) {
    const std::size_t end = std::min(input.find('\n', start), input.size());
    const std::string line = input.substr(start, std::min<std::size_t>(end - start, upsd::kMaxLineBytes));
    start = end + 1;
    if (line.starts_with('\x01')) {
      const auto byte = [&](std::size_t i) { return i < line.size() ? static_cast<std::uint8_t>(line[i]) : 0; };
      units.List(byte(1), byte(2));
      units.outcome = static_cast<upsd::PostOutcome>(byte(3) % 4);
      server.Tick();
    } else if (line.starts_with('\x02')) {
      current = line.size() > 1 ? static_cast<std::uint8_t>(line[1]) % kClients : 0;
    } else if (line.starts_with('\x03')) {
      if (clients[current]) clients[current]->End(server.state());
      clients[current].reset();
    } else {
      const upsd::SplitLine split = upsd::SplitProtocolLine(line);
      if (split.error != upsd::LineError::kNone) continue;  // the connection refuses it alone
      if (!clients[current]) clients[current].emplace(++nextClient, "127.0.0." + std::to_string(current + 1));
      upsd::Session& session = *clients[current];
      const upsd::SessionStep step = server.Handle(session, split.words);
      std::string reply = step.reply;
      if (step.post) {
        Require(reply.empty(), "a reply before the post");
        reply = session.FinishPost(*step.post, units.TryPost(step.post->unit, step.post->command), server.state());
      }
      RequireWholeLines(reply);
      if (step.close) {
        session.End(server.state());
        clients[current].reset();
      }
    }
    RequireStateOfServedUnits(server, names);
  }
  for (std::optional<upsd::Session>& client : clients) {
    if (client) client->End(server.state());
  }
  Require(server.state().logins.empty(), "a login outlives its connection");
  return 0;
}

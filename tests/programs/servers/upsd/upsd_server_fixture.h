// A kestra-upsd server on a loopback port (0) over a fake set of units, for
// the tests that drive it through sockets: the fake units, the test users and
// the fixture that runs the server's io_context until what a test waits for
// has happened.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "support/fakes.h"
#include "servers/upsd/server.h"
#include "servers/upsd/ups_names.h"

namespace kestra::upsd {

using Clock = std::chrono::steady_clock;

class FakeUnits final : public UnitAccess {
 public:
  FakeUnits() {
    snapshot_.version = "kestra-upsd 9.8.7";
    snapshot_.units.push_back({"", "Rack at 127.0.0.2", false,
                               {{"ups.status", "OL", "STRING:32", "UPS status"}},
                               {{"test.system.start", "Start a system test"}},
                               {"/srv/k/rack/", "127.0.0.2"}, "Rack", 0});
  }
  bool Refresh() override {
    ++refreshes;
    return true;
  }
  const ServerSnapshot& Snapshot() const override { return snapshot_; }
  PostAttempt TryPost(const UnitId&, std::string_view) override {
    ++posts;
    return PostAttempt{outcome, "mailbox", "locked"};
  }
  bool Taken(const std::string&) override { return false; }

  // The units listed from now on: each on line, described by its address.
  void List(const std::vector<ListedUnit>& units) {
    snapshot_.units.clear();
    for (const ListedUnit& unit : units) {
      snapshot_.units.push_back({"", unit.address, false, {{"ups.status", "OL", "STRING:32", "UPS status"}}, {},
                                 MakeUnitId(unit.folder, unit.address), unit.displayName, unit.index});
    }
  }

  PostOutcome outcome = PostOutcome::kWritten;
  int posts = 0;
  int refreshes = 0;

 private:
  ServerSnapshot snapshot_;
};

inline Users TestUsers() {
  Users users;
  std::string error;
  EXPECT_TRUE(ParseUsers("[primary]\npassword = p\nupsmon primary\n[op]\npassword = o\ninstcmds = all\n", "users",
                         users, error));
  return users;
}

struct ServerFixture {
  explicit ServerFixture(const servers::ServerLimits& limits = kServerLimits,
                         const std::vector<PinnedName>& pinned = {}, PostPatience post = {})
      : server(io, units, TestUsers(), limits, log, pinned, post) {
    std::string error;
    EXPECT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
    port = server.LocalPort(0);
  }

  // Runs the loop until `done` or `limit` has passed; gives `done()`.
  bool RunUntil(const std::function<bool()>& done, Clock::duration limit = std::chrono::seconds(5)) {
    const Clock::time_point end = Clock::now() + limit;
    while (!done() && Clock::now() < end) io.run_one_for(std::chrono::milliseconds(10));
    return done();
  }

  // Lines of the log that contain `text`.
  std::size_t LogLines(const std::string& text) const { return testing::LinesContaining(logText.str(), text); }

  asio::io_context io;
  FakeUnits units;
  testing::FakeClock clock;
  std::ostringstream logText;
  servers::ServerLog log{"kestra-upsd", clock, logText};
  Server server;
  std::uint16_t port = 0;
};

}  // namespace kestra::upsd

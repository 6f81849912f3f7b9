// An agent past its start-up with the given units listed, to which a test
// hands datagrams as the endpoint would.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "golden_replies.h"
#include "platform/clock.h"
#include "support/agent_fixture.h"

namespace kestra::testing {

class IntakeTest : public AgentFixture {
 protected:
  static constexpr const char* kSender = "127.0.0.5";

  // Lists the units (named by their addresses unless names are given) and
  // runs the first tick, which does the start-up.
  void Start(const std::vector<std::string>& addresses, bool trace = false) {
    StartNamed(addresses, addresses, trace);
  }

  void StartNamed(const std::vector<std::string>& addresses, const std::vector<std::string>& names,
                  bool trace = false) {
    WriteFile(dir.path() + "KESTRAManager.ini", trace ? "[Main]\r\nDebugFlag=1\r\n" : "");
    WriteLists(addresses, names);
    MakeAgent();
    Tick();
  }

  void Receive(std::span<const std::uint8_t> datagram, const std::string& sender = kSender) {
    agent->OnDatagram(datagram, sender);
  }

  // 127.0.1.1, 127.0.1.2, ...: n listed units other than the sender.
  static std::vector<std::string> Units(std::size_t n) {
    std::vector<std::string> addresses;
    for (std::size_t i = 1; i <= n; ++i) addresses.push_back("127.0.1." + std::to_string(i));
    return addresses;
  }

  double Now() const { return platform::DateTimeNumber(clock.Now()); }

  std::string TracePath(const std::string& sender = kSender) const { return DataDir() + sender + ".txt"; }
};

}  // namespace kestra::testing

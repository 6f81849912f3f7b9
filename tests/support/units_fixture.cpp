/*
 * Drives an agent over a list of units. Start writes the address and name lists, clears the
 * datagrams sent so far, builds the agent and runs its start-up. SetKind, PostCommand and
 * SentHosts then act on that agent and its endpoint, so Start must come first.
 */
#include "support/units_fixture.h"

#include "platform/clock.h"

namespace kestra::testing {

void UnitsFixture::Start(const std::vector<std::string>& addresses) {
  std::vector<std::string> names;
  // Names follow position: "UPS 0", "UPS 1", and so on.
  for (std::size_t i = 0; i < addresses.size(); ++i) names.push_back("UPS " + std::to_string(i));
  WriteLists(addresses, names);
  endpoint.sent.clear();
  MakeAgent();
  agent->RunStartup();
}

void UnitsFixture::StartWithUnits(std::size_t count) {
  std::vector<std::string> addresses;
  for (std::size_t i = 0; i < count; ++i) addresses.push_back("127.0.0." + std::to_string(i + 1));
  Start(addresses);
}

void UnitsFixture::SetKind(std::size_t unit, std::uint8_t kind) {
  // LastHeard takes the fixture clock's current time as a date-time number.
  agent->Record(unit).DeviceKind = kind;
  agent->Record(unit).LastHeard = platform::DateTimeNumber(clock.Now());
}

void UnitsFixture::PostCommand(std::uint8_t code, std::uint8_t target, std::uint8_t param) {
  const auto byte = [](std::uint8_t value) { return static_cast<char>(value); };
  // The mailbox holds eight bytes: code, target, parameter and five zeros. PostCommand(5, 1)
  // writes 05 01 00 00 00 00 00 00.
  WriteMailbox(std::string{byte(code), byte(target), byte(param), 0, 0, 0, 0, 0});
}

void UnitsFixture::WriteMailbox(const std::string& bytes) { WriteFile(MailboxPath(), bytes); }

std::string UnitsFixture::ReadMailbox() const { return ReadFile(MailboxPath()); }

std::vector<std::string> UnitsFixture::SentHosts() const {
  std::vector<std::string> hosts;
  for (const SentDatagram& datagram : endpoint.sent) hosts.push_back(datagram.host);
  return hosts;
}

}  // namespace kestra::testing

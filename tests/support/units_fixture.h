// An agent started (no tick run yet) on a list of units, with helpers to set
// a unit's kind and to post a command the way the manager does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/agent_fixture.h"

namespace kestra::testing {

class UnitsFixture : public AgentFixture {
 protected:
  // Lists the addresses (named "UPS <i>"), forgets earlier datagrams and runs
  // the start-up.
  void Start(const std::vector<std::string>& addresses);
  // Units at 127.0.0.1, 127.0.0.2, ...
  void StartWithUnits(std::size_t count);

  // Classifies a unit and marks it heard just now, so that it stays classified.
  void SetKind(std::size_t unit, std::uint8_t kind);

  // Writes Cmdbuffer.Dat as the manager does.
  void PostCommand(std::uint8_t code, std::uint8_t target, std::uint8_t param = 0);
  void WriteMailbox(const std::string& bytes);
  std::string ReadMailbox() const;
  std::string MailboxPath() const { return DataDir() + "Cmdbuffer.Dat"; }

  // The hosts that the datagrams sent so far went to, in order.
  std::vector<std::string> SentHosts() const;
};

}  // namespace kestra::testing

// The request step of a tick: a pending command for its unit, or the poll of
// the unit at CurrentIndex; at most one datagram. Then the countdown.
#include "core/agent.h"
#include "requests/command.h"
#include "requests/poll.h"

namespace kestra::core {
namespace {

using requests::CommandMessage;
using requests::Request;

constexpr const char* kTargetCause = "command target";
constexpr const char* kParameterCause = "command parameter";
constexpr const char* kAddressCause = "unit address: ";

// Code 1 is the last tick of a code-5 countdown: the follow-up poll of its unit.
constexpr std::uint8_t kFollowUpPoll = 1;

bool RedirectsTick(std::uint8_t code) { return code == kFollowUpPoll || requests::IsUnitCommand(code); }

void DropCommand(Agent& agent) {
  PendingCommand& command = agent.Command;
  const std::string what = requests::IsUnitCommand(command.CommandCode)
                               ? "command " + std::to_string(command.CommandCode)
                               : std::string("follow-up poll");
  agent.errors().Report(kTargetCause, what + " for unit " + std::to_string(command.CommandTarget) +
                                          " dropped: IPList has " + std::to_string(agent.UnitCount()) + " entries");
  command.CommandCode = 0;
}

// The unit of the tick. The pending command's target is outside data: it
// becomes CurrentIndex only when it names a listed unit; otherwise the command
// is dropped and the tick polls CurrentIndex as usual.
std::size_t UnitOfTheTick(Agent& agent) {
  const PendingCommand& command = agent.Command;
  if (!RedirectsTick(command.CommandCode)) return agent.CurrentIndex;
  if (command.CommandTarget < agent.UnitCount() && command.CommandTarget < kMaxUnits) {
    agent.errors().Clear(kTargetCause);
    agent.CurrentIndex = command.CommandTarget;
  } else {
    DropCommand(agent);
  }
  return agent.CurrentIndex;
}

// Codes 6 to 13 live for one tick, sent or not.
bool LivesOneTick(std::uint8_t code) { return requests::IsUnitCommand(code) && code != requests::kSelfTestCommand; }

std::optional<Request> CommandRequest(Agent& agent, std::size_t unit, std::uint8_t code) {
  const std::uint8_t param = agent.Command.CommandParam;
  const CommandMessage message = requests::ChooseCommand(code, param, agent.Record(unit).DeviceKind);
  if (message.kind == CommandMessage::Kind::kNothing) return std::nullopt;
  if (message.kind == CommandMessage::Kind::kBadParameter) {
    agent.errors().Report(kParameterCause, "command " + std::to_string(code) + " for unit " + std::to_string(unit) +
                                               " dropped: parameter " + std::to_string(param) + " is not 0, 1 or 2");
    return std::nullopt;
  }
  agent.errors().Clear(kParameterCause);
  return requests::BuildCommand(message, agent.SnmpCommunity);
}

std::optional<Request> PollRequest(Agent& agent, std::size_t unit) {
  status::UpsStatusRecord& record = agent.Record(unit);
  const requests::Poll poll = requests::ChoosePoll(record.DeviceKind, agent.PollCount[unit], record.SnmpPollCount);
  if (poll == requests::Poll::kNone) return std::nullopt;
  return requests::BuildPoll(poll, agent.SnmpCommunity);
}

void SendRequest(Agent& agent) {
  const std::size_t unit = UnitOfTheTick(agent);
  const std::uint8_t code = agent.Command.CommandCode;
  if (LivesOneTick(code)) agent.Command.CommandCode = 0;  // code 5 stays for its countdown

  const std::string& host = agent.Lists.IPList[unit];
  if (!requests::IsUsableUnitAddress(host)) {
    agent.errors().Report(kAddressCause + std::to_string(unit) + " " + host,
                          "unit " + std::to_string(unit) + ": \"" + host +
                              "\" is no IPv4 address to send to; the unit is skipped");
    return;
  }
  const std::optional<Request> request =
      requests::IsUnitCommand(code) ? CommandRequest(agent, unit, code) : PollRequest(agent, unit);
  if (request) agent.endpoint().Send(host, request->port, request->bytes());
}

}  // namespace

void Agent::RequestStep() {
  if (UnitCount() > 0) {
    SendRequest(*this);
  } else if (LivesOneTick(Command.CommandCode)) {
    // Counting an unsent code down would turn it into another command's code.
    DropCommand(*this);
  }
  if (Command.CommandCode > 0) --Command.CommandCode;
}

}  // namespace kestra::core

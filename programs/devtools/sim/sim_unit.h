// One simulated unit while the simulator runs: its scenario values and what
// commands have done to it.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devtools/sim/ber_codec.h"
#include "devtools/sim/scenario.h"

namespace kestra::sim {

// What a unit made of one received datagram.
struct Answer {
  std::optional<ber::Bytes> reply;     // sent back to the sender when present
  std::string summary;                 // what was received and done, for -v
  std::optional<std::string> command;  // a command to record: what it asked for
};

// "3035020100", for logs.
std::string HexText(std::span<const std::uint8_t> bytes);

class SimUnit {
 public:
  SimUnit(const Scenario& scenario, std::size_t index) : scenario_(scenario), index_(index) {}

  const UnitSpec& spec() const { return scenario_.units.at(index_); }

  // The values at `second` after the start, with a running self-test counted
  // as one more alarm present (RFC 1628 upsAlarmTestInProgress).
  UnitValues LiveValues(double second) const;

  bool Testing(double second) const { return second < testEnd_; }
  void StartTest(double second);
  void AbortTest() { testEnd_ = -1; }

  // RFC 1628 upsTestId: the last test asked for.
  const ber::Oid& testId() const { return testId_; }
  void setTestId(const ber::Oid& id) { testId_ = id; }

 private:
  const Scenario& scenario_;
  std::size_t index_;
  double testEnd_ = -1;
  ber::Oid testId_{1, 3, 6, 1, 2, 1, 33, 1, 7, 7, 1};  // upsTestNoTestsInitiated
};

}  // namespace kestra::sim

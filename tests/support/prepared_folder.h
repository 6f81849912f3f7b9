// An agent's working folder as a running agent leaves it, for the tests,
// benchmark and browser test of kestra-web: every kind of unit and state,
// names that would break markup, and daily measurement files.
#pragma once

#include <cstddef>
#include <string>

#include "platform/clock.h"

namespace kestra::testing {

// The local time at which the prepared folder was last written.
inline constexpr platform::LocalDateTime kPreparedNow{2026, 5, 1, 12, 0, 0, 0};

inline constexpr std::size_t kPreparedUnits = 5;

// Writes dataRoot + port + "/" with `units` listed units (at least five, at
// most 64) at 127.0.`group`.2 and up, and the data root's LastEvent.Txt;
// returns the folder. Folders of other groups beside it make a fleet.
//   0 "UPS-A"        UPS-MIB, all values, recording on: 20260430 and 20260501
//   1 <script>...    vendor card on battery, battery low, self-test, alarm 4,
//                    battery date passed
//   2 Caf\xE9 "Nord" UPS-MIB on bypass with its output off
//   3 its address    VEX unit, communication lost, its raw flag byte 2
//   4 "spare"        never heard from
//   5...             UPS-MIB units with plain values, "ups-5" and up ("ups-5-2"
//                    and up in group 2)
std::string WritePreparedFolder(const std::string& dataRoot, const std::string& port,
                                std::size_t units = kPreparedUnits, std::size_t group = 0);

}  // namespace kestra::testing

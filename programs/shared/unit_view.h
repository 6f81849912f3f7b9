// One unit as every program shows or serves it, worked out in one place from
// its status record, the lists and the age of the folder's table: its
// communication, whether its values are its own and may be shown, and its
// alarms by flag. kestra-status's words, kestra-web's states, badges, JSON
// and metrics, and kestra-upsd's ups.status are translations of this view;
// none decides a state from display words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "status/ups_status_record.h"

namespace kestra::unit_view {

enum class Communication : std::uint8_t {
  kNotYetHeard,  // no sign of life since the agent started
  kDetecting,    // heard, and the agent is finding out what answers at the
                 // address (after its start, a list reload or a loss), or
                 // the row may still hold another unit's values
  kAnswering,    // heard, classified, and the row is its own
  kLost,         // the agent counts it lost, and has not heard it since
};

// What a reader knows of a row's past. The agent keeps a row's values
// through a list reload, so a row whose line in IPList.txt now names
// another unit holds the earlier unit's values until the new one answers.
enum class RowHistory : std::uint8_t {
  kUnknown,  // one reading (kestra-status): a reload may have moved a unit
  kOwn,      // followed across readings: the row holds its listed unit's values
  kOther,    // followed: the row may still hold another unit's values
};

// What the view is made from besides the record.
struct Context {
  double now = 0;                          // a day number
  std::size_t listedUnits = 1;             // lines of IPList.txt: the loss allowance
  std::optional<double> tableAgeSeconds;   // of DisData.Dat; none without one
  RowHistory row = RowHistory::kUnknown;
};

struct UnitView {
  std::uint8_t kind = status::kKindUnknown;  // DeviceKind as classified
  Communication communication = Communication::kNotYetHeard;
  // The folder's table is missing or no longer rewritten: the agent is
  // stopped or hung, and everything here is as it last wrote it.
  bool folderStale = false;
  std::optional<double> silentSeconds;  // since the last sign of life; none before the first
  double lossAllowanceSeconds = 0;      // silence after which the agent counts the unit lost
  // The row's values are not another unit's (a row never filled holds none).
  bool valuesOwn = false;
  // ...and the unit gave them: what a program shows as its values.
  bool valuesShown = false;
  // Hosts may act on the values: heard, the agent does not count the unit
  // lost, and the folder's table is being rewritten.
  bool current = false;
  // The agent's loss flag as the record holds it: raised at the unit's
  // visit after a silence beyond the allowance (and at its first visit
  // after the agent starts), lowered at its next visit after an answer.
  // What alerting and kestra-upsd go by; `communication` says lost only
  // while no answer came since.
  bool lossFlag = false;
  // The record's flags. They are the unit's news only while it answers as
  // itself (Answering()): a lost unit's are its last, and a row being
  // detected may hold another unit's.
  bool onBattery = false;
  bool batteryLow = false;
  bool onBypass = false;
  bool outputOff = false;
  bool selfTest = false;
  // Any alarm but the battery's and a self-test: on bypass, output off,
  // status flags 3, 4, 5, 7 and 8, a vendor alarm or its repeat count.
  bool otherAlarms = false;
  bool batteryDue = false;   // the battery replacement date has passed

  bool Answering() const { return communication == Communication::kAnswering; }
};

UnitView ViewOf(const status::UpsStatusRecord& record, const Context& context);

// UnitView::current alone: heard, the agent's loss flag down, and the
// folder's table being rewritten (`tableAgeSeconds` none: no table).
bool Current(const status::UpsStatusRecord& record, std::optional<double> tableAgeSeconds);

// After how long without a sign of life the agent counts a unit lost: 17.28 s
// per listed unit, of at most 64.
double LossAllowanceSeconds(std::size_t listedUnits);

}  // namespace kestra::unit_view

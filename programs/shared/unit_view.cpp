#include "shared/unit_view.h"

#include <algorithm>

#include "events/event_detection.h"
#include "shared/working_folder.h"

namespace kestra::unit_view {
namespace {

using status::UpsStatusRecord;

// The agent raises the loss flag at the unit's visit and lowers it at the
// next visit after an answer, one visit per listed unit and second: a unit
// heard within the allowance since is no longer lost, whatever the flag
// still says (right after the agent starts, every unit's first visit raises
// it before its first answer).
bool Lost(const UpsStatusRecord& r, const UnitView& view) {
  return r.CommLost != 0 && view.silentSeconds && *view.silentSeconds > view.lossAllowanceSeconds;
}

Communication CommunicationOf(const UpsStatusRecord& r, const UnitView& view, RowHistory row) {
  if (r.LastHeard == 0.0) return Communication::kNotYetHeard;
  if (Lost(r, view)) return Communication::kLost;
  if (r.DeviceKind == status::kKindUnknown || row == RowHistory::kOther) return Communication::kDetecting;
  return Communication::kAnswering;
}

// A classified unit's row is its own as far as a single reading can tell; a
// row being detected is its unit's only when followed through the reload.
bool ValuesOwn(const UpsStatusRecord& r, RowHistory row) {
  if (row == RowHistory::kOther) return r.LastHeard == 0.0;  // never filled: no other unit's values
  return row == RowHistory::kOwn || r.DeviceKind != status::kKindUnknown || r.LastHeard == 0.0;
}

bool OtherAlarms(const UpsStatusRecord& r) {
  const bool flag = r.StatusFlag3 != 0 || r.StatusFlag4 != 0 || r.StatusFlag5 != 0 || r.StatusFlag7 != 0 ||
                    r.StatusFlag8 != 0 || r.EnterpriseRepeatCount > 5;
  return flag || std::any_of(r.EnterpriseFlags.begin(), r.EnterpriseFlags.end(), [](std::uint8_t f) { return f != 0; });
}

}  // namespace

double LossAllowanceSeconds(std::size_t listedUnits) {
  return static_cast<double>(std::min(listedUnits, status::kMaxUnits)) * events::kLossAllowancePerUnitMs / 1000;
}

bool Current(const UpsStatusRecord& r, std::optional<double> tableAgeSeconds) {
  return tableAgeSeconds && !working_folder::TableIsStale(*tableAgeSeconds) && r.LastHeard != 0.0 && r.CommLost == 0;
}

UnitView ViewOf(const UpsStatusRecord& r, const Context& context) {
  UnitView view;
  view.kind = r.DeviceKind;
  view.folderStale = !context.tableAgeSeconds || working_folder::TableIsStale(*context.tableAgeSeconds);
  view.silentSeconds = working_folder::SecondsSinceHeard(r, context.now);
  view.lossAllowanceSeconds = LossAllowanceSeconds(context.listedUnits);
  view.communication = CommunicationOf(r, view, context.row);
  view.valuesOwn = ValuesOwn(r, context.row);
  view.valuesShown = view.valuesOwn && r.LastHeard != 0.0;
  view.current = Current(r, context.tableAgeSeconds);
  view.lossFlag = r.CommLost != 0;
  view.onBattery = r.OnBattery != 0;
  view.batteryLow = r.BatteryLow != 0;
  view.onBypass = r.OnBypass != 0;
  view.outputOff = r.OutputOff != 0;
  view.selfTest = r.TestInProgress != 0;
  view.otherAlarms = view.onBypass || view.outputOff || OtherAlarms(r);
  view.batteryDue = working_folder::BatteryReplacementDue(r, context.now);
  return view;
}

}  // namespace kestra::unit_view

// The evidence that a row holds its new unit's values, step by step.
#include "shared/row_owners.h"

namespace kestra::unit_view {

void RowOwners::Follow(const std::vector<working_folder::UnitRow>& units) {
  // A row classified at the last reading and unclassified now: the agent has
  // read its lists since.
  bool reloaded = false;
  for (const working_folder::UnitRow& unit : units) {
    if (unit.index >= rows_.size()) rows_.resize(unit.index + 1);
    reloaded = reloaded || (rows_[unit.index].kind != 0 && unit.record.DeviceKind == 0);
  }
  for (const working_folder::UnitRow& unit : units) {
    Row& row = rows_[unit.index];
    // The agent matches replies to a line by its exact text.
    if (!followed_ || row.address != unit.address) {
      // A row that was never filled holds no other unit's values.
      row = Row{unit.address, !followed_ || unit.record.LastHeard == 0.0};
    }
    if (!row.own) Advance(row, unit.record, reloaded);
    row.kind = unit.record.DeviceKind;
  }
  followed_ = true;
}

void RowOwners::Advance(Row& row, const status::UpsStatusRecord& record, bool reloaded) {
  row.reloaded = row.reloaded || reloaded || record.DeviceKind == 0;
  if (!row.reloaded || record.DeviceKind == 0) return;
  if (!row.classified) {
    row.classified = true;
    row.heardAt = record.LastHeard;
    return;
  }
  if (record.LastHeard <= row.heardAt) return;
  row.heardAt = record.LastHeard;
  row.own = ++row.answers >= kAnswersToTrustARow;
}

}  // namespace kestra::unit_view

// Whose values each row of a folder's DisData.Dat holds, followed from one
// reading of the folder to the next by the servers, which read every folder
// each second.
//
// The agent fills row i for the unit at line i of its lists as it last read
// them. Reading them again (mailbox code 1, SIGHUP) keeps every row's values
// and only marks each row unclassified (DeviceKind 0). The unit's first
// answer then classifies it; for an SNMP unit that is the answer to a
// detection probe, which carries no values, and the next poll may be the
// short one, which carries only the run time. So when IPList.txt puts
// another unit at a row, the row holds the earlier unit's values until the
// agent has read the lists again, classified the new unit there and heard it
// twice more. A row whose unit did not change stays its unit's through a
// reload.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shared/folder_status.h"
#include "shared/unit_view.h"

namespace kestra::unit_view {

// Answers after its classification that make a row its new unit's.
inline constexpr int kAnswersToTrustARow = 2;

class RowOwners {
 public:
  // A new reading of the folder's listed units. At the first reading every
  // row is taken to hold its listed unit's values.
  void Follow(const std::vector<working_folder::UnitRow>& units);

  // Whether row `index` holds the values of the unit listed there at the
  // last Follow (kOwn), or may still hold another's (kOther); kUnknown
  // before the first Follow.
  RowHistory HistoryOf(std::size_t index) const {
    if (!followed_) return RowHistory::kUnknown;
    return index < rows_.size() && rows_[index].own ? RowHistory::kOwn : RowHistory::kOther;
  }

 private:
  struct Row {
    std::string address;  // of the unit listed
    bool own = false;     // the values are that unit's
    // Since the unit was listed here, short of own:
    bool reloaded = false;   // the agent has read its lists again
    bool classified = false;  // and classified the row's unit (heardAt is then set)
    double heardAt = 0;       // LastHeard at the last answer counted
    int answers = 0;          // answers since the classification
    std::uint8_t kind = 0;    // DeviceKind at the last reading
  };

  void Advance(Row& row, const status::UpsStatusRecord& record, bool reloaded);

  std::vector<Row> rows_;  // by index
  bool followed_ = false;
};

}  // namespace kestra::unit_view

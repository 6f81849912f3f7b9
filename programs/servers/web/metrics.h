// /metrics: the served folders in the Prometheus text exposition format,
// through prometheus-cpp's metric model and text serializer.
#pragma once

#include <prometheus/metric_family.h>

#include <cstddef>
#include <string>
#include <vector>

#include "servers/web/served_folders.h"

namespace kestra::web {

// The exposition of the served folders. The serializer is given one family
// at a time, and the samples stay from one family to the next and from one
// scrape to the next: the units are mostly the same, so a sample keeps its
// labels and only its value changes. One scrape at a time.
class MetricsExposition {
 public:
  explicit MetricsExposition(const std::vector<ServedFolder>& folders);

  // Every listed unit's gauges, labelled folder, index, name and address, and
  // per folder kestra_folder_up and the age of its table. `readings` are of the folders given at
  // construction, in their order; `now` is the local time as a day number,
  // for the seconds since a unit was last heard.
  std::string Text(const std::vector<FolderReading>& readings, double now);

 private:
  using Labels = std::vector<prometheus::ClientMetric::Label>;

  // A listed unit's label set and what it was made from.
  struct UnitLabels {
    std::size_t folder = 0;  // position among the served folders
    std::size_t index = 0;
    std::string name;  // as listed
    std::string address;
    Labels labels;

    bool MadeFrom(std::size_t inFolder, const working_folder::UnitRow& unit) const {
      return folder == inFolder && index == unit.index && name == unit.name && address == unit.address;
    }
  };

  void SetFolderSamples(const std::vector<FolderReading>& readings, double now);
  bool UpdateUnitLabels(const std::vector<FolderReading>& readings);
  void SetUnitSamples(std::size_t gauge, const std::vector<FolderReading>& readings, bool relabelled);

  std::vector<prometheus::MetricFamily> folder_;  // kestra_folder_up and the table age, per folder
  std::vector<prometheus::MetricFamily> unit_;  // the unit gauge being written
  std::vector<std::size_t> sampledUnits_;       // the unit (in units_) of each of its samples
  std::vector<UnitLabels> units_;               // every listed unit of every folder, in order
  std::vector<unit_view::UnitView> views_;      // of the units_ at this scrape
  std::size_t textSize_ = 0;                    // of the last text
};

// Keeps freed memory in the process's heap rather than handing it back to
// the system after each reply: a scrape's text is some 100 KB per 64 units
// (1.6 MB for a fleet of 1,024), and giving it back and taking it again, page
// by page, costs more than the text itself. Up to 8 MB are kept. The
// server's threads share one heap, so that what is kept is kept once.
void KeepMemoryBetweenReplies();

}  // namespace kestra::web

#include "core/station_lists.h"

#include "status/ups_status_record.h"

namespace kestra::core {

platform::OpenStatus ReadStationList(const std::string& path, platform::TextLines& list,
                                     platform::ErrorLog& errors) {
  const platform::OpenStatus status = platform::LoadLines(path, list);
  const bool addresses = path.ends_with(kIpListFile);
  if (addresses && list.size() > status::kMaxUnits) {
    errors.Report("list size: " + path, path + " holds " + std::to_string(list.size()) +
                                            " lines; only the first 64 are watched");
    list.resize(status::kMaxUnits);
  }
  return status;
}

}  // namespace kestra::core

// The unit registry: the station lists IPList.txt and UPSNameList.txt of the
// working folder, which give each unit its index, address, name and folder.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/error_log.h"
#include "platform/files.h"
#include "platform/text_lines.h"
#include "status/working_folder_files.h"

namespace kestra::core {

using status::FolderNameProblem;
using status::IsUsableFolderName;
using status::kIpListFile;
using status::kNameListFile;
using status::ReadStationList;

class StationLists {
 public:
  // Start-up: both lists of `dataDir` (ending with the separator), a missing
  // one created empty. Empty when done, else what failed.
  std::string Load(const std::string& dataDir, platform::ErrorLog& errors);
  // Both lists anew. A file that cannot be read (held by the manager for the
  // moment, quietly; otherwise reported) leaves the current lists and gives false.
  bool Reload(platform::ErrorLog& errors);
  // Lists an unlisted sender as the next unit; false when 64 units are listed.
  bool Register(const std::string& sender);
  // Writes both lists; one that cannot be written stays complete in memory
  // and is written whole by the next save.
  void Save(const std::string& sender, platform::ErrorLog& errors) const;

  // Listed units that have a record: IPList entries, at most 64.
  std::size_t UnitCount() const { return IPList.size(); }
  // The unit whose address equals the sender text (ignoring case), first match.
  std::optional<std::size_t> FindUnit(std::string_view sender) const;
  // The display name of unit i; its address when the name list is shorter.
  const std::string& UnitName(std::size_t i) const;
  // The folder of unit i in the working folder, without a final separator;
  // its address must be a usable folder name.
  std::string UnitFolder(std::size_t i) const { return dataDir_ + IPList.at(i); }

  platform::TextLines IPList;
  platform::TextLines UPSNameList;

 private:
  std::string dataDir_;
};

}  // namespace kestra::core

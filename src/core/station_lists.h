// The station list files IPList.txt and UPSNameList.txt in DataDir.
#pragma once

#include <string>

#include "platform/error_log.h"
#include "platform/text_lines.h"

namespace kestra::core {

inline constexpr const char* kIpListFile = "IPList.txt";
inline constexpr const char* kNameListFile = "UPSNameList.txt";

// Reads one list file. Addresses past the 64th never reach the 64-entry
// tables: they are dropped, with one report. The name list keeps every line,
// so that a save after a registration writes back all the names the manager
// wrote, however many; only the first 64 ever name a unit.
platform::OpenStatus ReadStationList(const std::string& path, platform::TextLines& list,
                                     platform::ErrorLog& errors);

}  // namespace kestra::core

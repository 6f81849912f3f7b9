// The station list files IPList.txt and UPSNameList.txt in DataDir.
#pragma once

#include <string>

#include "platform/error_log.h"
#include "platform/text_lines.h"

namespace kestra::core {

inline constexpr const char* kIpListFile = "IPList.txt";
inline constexpr const char* kNameListFile = "UPSNameList.txt";

// Reads one list file. Entries past the 64th never reach the 64-entry
// tables: they are dropped, with one report per file.
platform::OpenStatus ReadStationList(const std::string& path, platform::TextLines& list,
                                     platform::ErrorLog& errors);

}  // namespace kestra::core

// The working folder's files that the agent shares with the manager and the
// programs around it, besides the table (status_file.h): the station lists
// IPList.txt and UPSNameList.txt, which give each unit its index, address,
// name and folder, and the command mailbox.
#pragma once

#include <string>
#include <string_view>

#include "platform/error_log.h"
#include "platform/files.h"
#include "platform/text_lines.h"

namespace kestra::status {

inline constexpr const char* kIpListFile = "IPList.txt";
inline constexpr const char* kNameListFile = "UPSNameList.txt";
inline constexpr const char* kMailboxFileName = "Cmdbuffer.Dat";

// Reads one list file. Addresses past the 64th never reach the 64-entry
// tables: they are dropped, with one report. The name list keeps every line,
// so that a save after a registration writes back all the names the manager
// wrote, however many; only the first 64 ever name a unit.
platform::OpenStatus ReadStationList(const std::string& path, platform::TextLines& list,
                                     platform::ErrorLog& errors);

// Why an IPList entry cannot name its unit's folder inside DataDir, as
// "cannot name a folder" with the reason when there is one; empty when it can.
// A name of the working folder's own files (ignoring letter case: the
// mailbox, the table, the lists, a monthly event file "yyyymm.CSV", a trace
// file "<address>.txt") is refused too: a folder of that name would keep the
// file from being made.
std::string FolderNameProblem(std::string_view name);
bool IsUsableFolderName(std::string_view name);  // FolderNameProblem is empty

}  // namespace kestra::status

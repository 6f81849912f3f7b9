/*
 * Writes the language file and the two station list files an agent reads, in the text formats the
 * fixtures use.
 */
#include "support/agent_files.h"

#include <filesystem>

#include "events/message_catalogue.h"
#include "platform/text_lines.h"
#include "support/fakes.h"

namespace kestra::testing {

void WriteLanguageFile(const std::string& path) {
  std::string text;
  for (std::string_view key : events::kMessageKeys) {
    // Writes one line per entry of kMessageKeys, so a key added there is covered here without any
    // change.
    text += std::string(key) + "=" + std::string(key) + " text\r\n";
  }
  WriteFile(path, text);
}

void WriteStationLists(const std::string& dataDir, const std::vector<std::string>& addresses,
                       const std::vector<std::string>& names) {
  // WriteFile's ofstream does not create folders, so the folder must exist first; dataDir is
  // joined directly to the file names and must end with a separator.
  std::filesystem::create_directories(dataDir);
  WriteFile(dataDir + "IPList.txt", platform::JoinLines(addresses));
  WriteFile(dataDir + "UPSNameList.txt", platform::JoinLines(names));
}

}  // namespace kestra::testing

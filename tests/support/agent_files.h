// The files an agent finds in its folders, written for tests and benchmarks.
#pragma once

#include <string>
#include <vector>

namespace kestra::testing {

// A language file with every message key, each text "<key> text".
void WriteLanguageFile(const std::string& path);

// IPList.txt and UPSNameList.txt in `dataDir`, which is created when missing.
void WriteStationLists(const std::string& dataDir, const std::vector<std::string>& addresses,
                       const std::vector<std::string>& names);

}  // namespace kestra::testing

// DisData.Dat: the table image the manager program reads.
#pragma once

#include <string>

#include "platform/files.h"
#include "status/ups_status_record.h"

namespace kestra::status {

inline constexpr const char* kStatusFileName = "DisData.Dat";

// Deletes DisData.Dat in `dataDir` and leaves an empty one in its place (an
// undeletable file is left as it is, for the next write to overwrite).
void ResetStatusFile(const std::string& dataDir);

// What became of one write of the table.
enum class StatusWrite {
  kWritten,
  kSkipped,  // held by another program for the moment, or just created empty
  kFailed,   // not created, opened or written: a full disk, DataDir gone,
             // something other than a plain file in its place
};

// Writes the 5120-byte table at offset 0 without truncating. A missing file
// is created empty, to be written from the next call on.
StatusWrite WriteStatusFile(const std::string& dataDir, const UpsStatusTable& table);

// For the programs beside the agent: reads the table of `dataDir` under a
// shared lock, so a table being written is never seen half-written. kBusy
// while the agent writes; kMissing and kFailed with `error` saying why (no
// agent has started there, an empty or foreign file). A file longer than the
// table is read as its first 5120 bytes.
platform::OpenStatus ReadStatusTable(const std::string& dataDir, UpsStatusTable& table, std::string& error);

}  // namespace kestra::status

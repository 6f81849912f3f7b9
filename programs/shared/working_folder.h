// The files of an agent's working folder as every tool reads them: their
// names and patterns, how each is locked, and how old what they say is.
//
// Locking, the same for every tool: a file the agent rewrites is read under
// a lock held only for the moment of the read, DisData.Dat shared
// (status::ReadStatusTable) and the lists exclusive (platform::LoadLines).
// A file the agent only appends to (a monthly event file, a daily
// measurement file, the data root's LastEvent.Txt) is read without a lock,
// so that a reader never costs the agent a line; the line it may be
// appending, without its line end yet, is left out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "requests/mailbox_file.h"
#include "status/working_folder_files.h"
#include "events/event_log.h"
#include "status/status_file.h"
#include "status/ups_status_record.h"

namespace kestra::working_folder {

using status::kIpListFile;
using requests::kMailboxFileName;
using status::kNameListFile;
using events::kLastEventFileName;
using status::kStatusFileName;

inline constexpr double kSecondsPerDay = 86400;
// The agent rewrites DisData.Dat every second: an older table is not being rewritten.
inline constexpr double kStaleAfterSeconds = 5;

// Whether a table `ageSeconds` old is no longer rewritten: older than
// kStaleAfterSeconds in whole seconds, the file's time being to the second.
// The one rule of every program.
bool TableIsStale(double ageSeconds);

// A single path component naming an entry inside its folder.
bool IsPlainName(std::string_view name);

// A working folder given on a tool's command line, known by its last
// component (the agent's port, e.g. "0" or "2603").
struct ServedFolder {
  std::string name;
  std::string path;  // ends with the separator
};

// The folders of the command line; false with `error` for a path without a
// name or two folders of the same name. Missing folders are accepted: they
// show as down until an agent creates them.
bool MakeServedFolders(const std::vector<std::string>& paths, std::vector<ServedFolder>& folders,
                       std::string& error);

// "yyyymm.CSV": a monthly event file of the working folder.
bool IsMonthlyEventFileName(std::string_view name);

// "yyyymmdd.CSV": a daily measurement file in a unit's month folder.
bool IsDailyMeasurementFileName(std::string_view name);

// "1" to "12": a month folder of a unit folder.
bool IsMonthFolderName(std::string_view name);

// The names of the folder's monthly event files that are plain files, oldest first.
std::vector<std::string> MonthlyEventFiles(const std::string& folder);

// The agent never trims the files it appends to, so they are read from the
// end: the cost of a read is that of the lines taken, not the file's size.
// A line longer than this is no line the agent wrote; the read gives up
// after passing `count` of them.
inline constexpr std::size_t kLongestAppendedLine = 4096;

struct AppendedLines {
  std::vector<std::string> lines;  // oldest first
  std::uint64_t bytesRead = 0;     // of the file, for the tests
};

// The last `count` complete lines (ended by CR LF, which is dropped) of a
// file the agent appends to, read backwards from its end; empty when it
// cannot be read. Lines not ended by CR LF, the one being appended
// included, are left out.
AppendedLines ReadLastLines(const std::string& path, std::size_t count);

// ReadLastLines' lines alone.
std::vector<std::string> ReadAppendedLines(const std::string& path, std::size_t count);

// A unit's daily measurement file: day "yyyymmdd" and its path.
struct MeasurementDay {
  std::string day;
  std::string path;
};

// The unit's daily measurement files (<folder><address>/<month>/yyyymmdd.CSV),
// oldest first. An address that is not a plain name, and folders or files
// that are links, are passed over: nothing outside the folder is reached.
std::vector<MeasurementDay> ListMeasurementDays(const std::string& folder, const std::string& address);

// A day number as "yyyy-mm-dd"; "-" for 0.
std::string DayText(std::uint16_t dayNumber);

// Seconds from a day number to `now` (another), at least 0; none for 0 or a
// value that names no time.
std::optional<double> SecondsSince(double dayNumber, double now);

// Whether the unit's battery replacement date (BatteryDate) has passed at
// `now`, a day number: due from the first moment of the date, as the agent's
// monthly check has it; never when the date is not set.
bool BatteryReplacementDue(const status::UpsStatusRecord& record, double now);

// Seconds since the unit's last sign of life; none before its first.
std::optional<double> SecondsSinceHeard(const status::UpsStatusRecord& record, double now);

// When the folder's DisData.Dat was last written (to the second), as a day
// number; 0 without one.
double TableWritten(const std::string& folder);

// Seconds since the folder's DisData.Dat was last written (to the second);
// none without one.
std::optional<double> TableAgeSeconds(const std::string& folder, double now);

}  // namespace kestra::working_folder

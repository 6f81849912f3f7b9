/*
 * Writes one stamped line per call, flushed at once by std::endl.
 */
#include "upsd/server_log.h"

#include "platform/date_text.h"

namespace kestra::upsd {

void ServerLog::Write(const std::string& what) {
  out_ << platform::DateTimeText(clock_.Now()) << " kestra-upsd: " << what << std::endl;
}

}  // namespace kestra::upsd

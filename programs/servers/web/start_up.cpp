/*
 * Startup checks for kestra-web, each reported through the ServerLog: folder problems, how the web
 * configuration reads and its permissions, and the address it serves at.
 */
#include "servers/web/start_up.h"

#include "shared/listen_address.h"
#include "shared/read_problem.h"

namespace kestra::web {

void TellFolderProblems(const std::vector<working_folder::ServedFolder>& folders, servers::ServerLog& log) {
  for (const working_folder::ServedFolder& folder : folders) {
    const working_folder::ReadProblem problem = working_folder::FolderProblem(folder.path);
    // A missing folder gets its own message naming its path; any other cause except kNone logs the
    // problem's own text.
    if (problem.cause == working_folder::ReadCause::kNotFound) {
      log.Tell("no folder " + folder.path + ": shown as down until an agent starts there");
    } else if (problem.cause != working_folder::ReadCause::kNone) {
      log.Tell(problem.text + "; shown as down meanwhile");
    }
  }
}

bool ReadAccess(const std::string& path, WebConfig& access, servers::ServerLog& log) {
  // An empty path leaves `access` untouched and succeeds.
  if (path.empty()) return true;
  std::string error;
  if (!ReadWebConfig(path, access, error)) {
    log.Tell("web configuration " + error);
    return false;
  }
  // Checked only after a successful read; a file others can read is warned about but still
  // accepted.
  if (ReadableByOthers(path)) {
    log.Tell("web configuration " + path +
             " can be read by every user: keep it to root and the group kestra (chown root:kestra; chmod 640)");
  }
  return true;
}

void TellServing(std::size_t folders, bool tls, const asio::ip::tcp::endpoint& bound, servers::ServerLog& log,
                 std::ostream& out) {
  log.Tell("serving " + std::to_string(folders) + " folder(s) at " + (tls ? "https" : "http") + "://" +
               servers::Described(bound) + "/",
           out);
}

}  // namespace kestra::web

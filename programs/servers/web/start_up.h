// What kestra-web says and checks at its start, before it serves, all
// through its log: the folders it cannot read yet, its web configuration,
// and where it serves.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <asio/ip/tcp.hpp>

#include "shared/server_log.h"
#include "shared/working_folder.h"
#include "servers/web/web_config.h"

namespace kestra::web {

// Names each folder that cannot be read for now (missing, not allowed): it
// is shown as down meanwhile.
void TellFolderProblems(const std::vector<working_folder::ServedFolder>& folders, servers::ServerLog& log);

// Reads the web configuration at `path` into `access` (nothing to read for
// an empty path: plain HTTP without login), warning when every user may read
// the file. False, said in the log, when it cannot be used.
bool ReadAccess(const std::string& path, WebConfig& access, servers::ServerLog& log);

// Says on `out` where it serves: "serving 2 folder(s) at http://127.0.0.1:9612/".
void TellServing(std::size_t folders, bool tls, const asio::ip::tcp::endpoint& bound, servers::ServerLog& log,
                 std::ostream& out);

}  // namespace kestra::web

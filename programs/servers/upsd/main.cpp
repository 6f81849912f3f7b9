// kestra-upsd [--listen ADDRESS:PORT]... [--users FILE] [--names FILE] [--tls-cert FILE
// --tls-key FILE [--tls-client-ca FILE]] FOLDER...: serves the units of
// agents' working folders over the UPS network protocol (RFC 9271) to upsc,
// upsmon and upscmd; listens on 127.0.0.1:3493 unless told otherwise.
#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "command_line/program_arguments.h"
#include "shared/working_folder.h"
#include "platform/clock.h"
#include "platform/event_loop.h"
#include "platform/files.h"
#include "platform/version.h"
#include "servers/upsd/folder_units.h"
#include "servers/upsd/names_file.h"
#include "servers/upsd/server.h"
#include "servers/upsd/upsd_options.h"
#include "servers/upsd/users_file.h"

namespace {

using namespace kestra;

// SIGHUP: a faulty or unreadable file keeps the users as they were.
void ReloadUsers(const upsd::UpsdOptions& options, upsd::Server& server, servers::ServerLog& log) {
  upsd::Users users;
  std::string error;
  if (!upsd::LoadUsers(options.usersFile, !options.usersFileGiven, users, error)) {
    return log.Write("users not read again, the earlier ones stay: " + error);
  }
  server.ReplaceUsers(std::move(users));
  log.Write("users read again from " + options.usersFile);
}

// A pinned name for a folder not served is kept (it names no unit) and said once.
void WarnOfFoldersNotServed(const std::vector<upsd::PinnedName>& pinned, const std::vector<std::string>& paths,
                            const std::string& file, servers::ServerLog& log) {
  for (const upsd::PinnedName& pin : pinned) {
    if (std::find(paths.begin(), paths.end(), pin.unit.folder) == paths.end()) {
      log.Write(file + ": " + pin.name + " names a unit of " + pin.unit.folder + ", which is not served");
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  upsd::UpsdOptions options;
  if (const auto status = upsd::ParseUpsdOptions(command_line::ArgumentsOf(argc, argv), options, std::cout, std::cerr)) {
    return *status;
  }
  platform::SystemClock clock;
  servers::ServerLog log("kestra-upsd", clock, std::cerr);
  std::string error;
  std::vector<working_folder::ServedFolder> folders;
  if (!working_folder::MakeServedFolders(options.folders, folders, error)) {
    log.Tell(error);
    return command_line::kExitWrongCommandLine;
  }
  upsd::Users users;
  if (!upsd::LoadUsers(options.usersFile, !options.usersFileGiven, users, error)) {
    log.Tell(error);
    return command_line::kExitFailure;
  }
  std::vector<upsd::PinnedName> pinned;
  if (!upsd::LoadNames(options.namesFile, !options.namesFileGiven, pinned, error)) {
    log.Tell(error);
    return command_line::kExitFailure;
  }
  std::unique_ptr<upsd::TlsContext> tls;
  if (!options.tls.certificate.empty() && !(tls = upsd::LoadTlsContext(options.tls, error))) {
    log.Tell("cannot offer TLS: " + error);
    return command_line::kExitFailure;
  }
  std::vector<std::string> paths;
  for (const working_folder::ServedFolder& folder : folders) paths.push_back(platform::AsFolder(folder.path));

  upsd::FolderUnits units(paths, clock, platform::kVersion, log);
  asio::io_context io;
  const bool anyUser = !users.byName.empty();
  WarnOfFoldersNotServed(pinned, paths, options.namesFile, log);
  upsd::Server server(io, units, std::move(users), upsd::kServerLimits, log, pinned);
  if (tls) {
    log.Write(std::string("STARTTLS offered with ") + options.tls.certificate +
              (tls->clientCertificateRequired() ? "; clients show a certificate of " + options.tls.clientAuthority +
                                                      " before they log in or command"
                                                : ""));
    server.OfferTls(std::move(tls));
  }
  server.Tick();
  for (const servers::ListenAddress& where : options.listen) {
    if (!server.Listen(where.address, where.port, error)) {
      log.Tell(error);
      return command_line::kExitFailure;
    }
  }
  // Said from the running loop, once SIGHUP reloads rather than ends the program.
  asio::post(io, [&] {
    log.Write("serving " + std::to_string(folders.size()) + " folder(s)" +
              (anyUser ? "" : "; no users, so clients may read but none may log in or command"));
  });
  platform::EventLoop loop(io);  // stops on SIGINT or SIGTERM
  return loop.Run([&server] { server.Tick(); }, [&] { ReloadUsers(options, server, log); });
}

// The command line of kestra-upsd.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/listen_address.h"
#include "servers/upsd/names_file.h"
#include "servers/upsd/tls.h"

namespace kestra::upsd {

inline constexpr char kDefaultUsersFile[] = "/etc/kestra/upsd.users";

struct UpsdOptions {
  std::vector<servers::ListenAddress> listen;  // 127.0.0.1:3493 unless given
  std::string usersFile = kDefaultUsersFile;
  bool usersFileGiven = false;  // then a missing file is an error
  std::string namesFile = kDefaultNamesFile;
  bool namesFileGiven = false;  // then a missing file is an error
  std::vector<std::string> folders;
  TlsFiles tls;  // STARTTLS when the certificate and key are given
};

// kestra-upsd [--listen ADDRESS:PORT]... [--users FILE] [--names FILE] [--tls-cert FILE
// --tls-key FILE [--tls-client-ca FILE]] FOLDER...: the exit
// status when the program should end at once (after --help or --version,
// written to `out`, or a wrong command line, named on `err`); nothing when
// it should serve.
std::optional<int> ParseUpsdOptions(const std::vector<std::string>& arguments, UpsdOptions& options,
                                    std::ostream& out, std::ostream& err);

}  // namespace kestra::upsd

// The command line of kestra-web.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "shared/listen_address.h"

namespace kestra::web {

inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 9612;

struct WebOptions {
  servers::ListenAddress listen{kDefaultAddress, kDefaultPort};
  std::vector<std::string> folders;
  std::string webConfig;  // the web configuration file; none: plain HTTP without login
};

// kestra-web [--listen ADDRESS:PORT] [--web-config FILE] FOLDER...: the exit status when the
// program should end at once (after --help or --version, written to `out`,
// or a wrong command line, named on `err`); nothing when it should serve.
std::optional<int> ParseWebOptions(const std::vector<std::string>& arguments, WebOptions& options, std::ostream& out,
                                   std::ostream& err);

}  // namespace kestra::web

// The command line of kestra-web.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kestra::web {

inline constexpr const char* kDefaultAddress = "127.0.0.1";
inline constexpr std::uint16_t kDefaultPort = 9612;

struct WebOptions {
  std::string address = kDefaultAddress;
  std::uint16_t port = kDefaultPort;
  std::vector<std::string> folders;
};

// kestra-web [--listen ADDRESS:PORT] FOLDER...; false with `error` saying
// what is wrong.
bool ParseWebOptions(const std::vector<std::string>& arguments, WebOptions& options, std::string& error);

}  // namespace kestra::web

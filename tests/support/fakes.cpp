#include "support/fakes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace kestra::testing {

void FakeClock::AdvanceSeconds(int seconds) {
  std::int64_t total = static_cast<std::int64_t>(platform::DateNumber(now_)) * 86400 +
                       now_.hour * 3600 + now_.minute * 60 + now_.second + seconds;
  const auto day = static_cast<std::int32_t>(total / 86400);
  std::int64_t rest = total % 86400;
  platform::CivilDateOf(day, now_.year, now_.month, now_.day);
  now_.hour = static_cast<int>(rest / 3600);
  now_.minute = static_cast<int>(rest / 60 % 60);
  now_.second = static_cast<int>(rest % 60);
}

bool FakeEndpoint::Bind(std::uint16_t port, std::string& error) {
  binds.push_back(port);
  if (failBind) {
    error = "Address already in use";
    return false;
  }
  port_ = port;
  return true;
}

void FakeEndpoint::Send(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) {
  sent.push_back(SentDatagram{std::string(host), port, {bytes.begin(), bytes.end()}});
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kestra-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::size_t LinesContaining(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  std::size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace kestra::testing

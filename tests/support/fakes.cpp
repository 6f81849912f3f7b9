/*
 * Implements the test doubles: a clock that moves only when told to, an endpoint that records
 * datagrams instead of sending them, and a temporary folder that is removed with its owner. It
 * also provides a hold on a file such as another program would keep, and whole-file read, write
 * and line-count helpers.
 */
#include "support/fakes.h"

#include "platform/files.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace kestra::testing {

void FakeClock::AdvanceSeconds(int seconds) {
  // Converts the time to seconds counted from the day-number origin, adds the step and splits the
  // total back into date and time. For example, 23:59:50 plus 15 s gives day + 1 with a remainder
  // of 5, that is 00:00:05 on the next date.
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
  // Every attempt is recorded, failing ones included; on failure port_ keeps its previous value.
  binds.push_back(port);
  if (failBind) {
    error = "Address already in use";
    return false;
  }
  port_ = port;
  return true;
}

void FakeEndpoint::Send(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) {
  // The bytes are copied into the vector, so the caller may reuse its buffer afterwards.
  sent.push_back(SentDatagram{std::string(host), port, {bytes.begin(), bytes.end()}});
}

TempDir::TempDir() {
  // A new name until one is free: creating the folder is the claim on it.
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / ("kestra-test-" + std::to_string(random()));
    // create_directory returns false when the name is already taken, so the first success is this
    // object's own folder; after 100 taken names the constructor throws.
    if (std::filesystem::create_directory(folder)) {
      path_ = folder.string() + platform::kPathSeparator;
      return;
    }
  }
  throw std::runtime_error("cannot create a folder in " + base.string());
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

#ifdef _WIN32
ForeignHold::ForeignHold(const std::string& path) {
  // Share mode 0 makes every other open of the file fail while the handle lives; if the file is
  // missing, held_ stays false.
  const HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, /*share mode*/ 0, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  handle_ = reinterpret_cast<std::intptr_t>(file);
  held_ = file != INVALID_HANDLE_VALUE;
}

ForeignHold::~ForeignHold() {
  if (held_) ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

bool RunsUnderWine() {
  const HMODULE ntdll = ::GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports wine_get_version, and a Windows ntdll does not.
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#else
ForeignHold::ForeignHold(const std::string& path) : handle_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
  // held_ is true only if both the open and the non-blocking exclusive flock succeed; closing the
  // descriptor in the destructor releases the lock.
  held_ = handle_ >= 0 && ::flock(static_cast<int>(handle_), LOCK_EX | LOCK_NB) == 0;
}

ForeignHold::~ForeignHold() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

bool RunsUnderWine() { return false; }
#endif

std::string ReadFile(const std::string& path) {
  // Binary mode keeps \r\n line endings byte for byte.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::size_t LinesContaining(const std::string& text, const std::string& part) {
  std::istringstream lines(text);
  std::size_t count = 0;
  // getline splits only on \n, so a \r stays at the end of each line; an empty part matches every
  // line.
  for (std::string line; std::getline(lines, line);) count += line.find(part) != std::string::npos;
  return count;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  // Truncation replaces any earlier content, and binary mode writes the bytes unchanged.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace kestra::testing

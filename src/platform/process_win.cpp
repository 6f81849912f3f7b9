#include "platform/process.h"

#include <windows.h>
// After windows.h, which it needs.
#include <bcrypt.h>

#include <cstdlib>
#include <vector>

namespace kestra::platform {

namespace {

// A wide path in the system's code page, as the agent's file calls take it;
// empty when a character of it has no byte there.
std::string InCodePage(const std::wstring& path) {
  BOOL lossy = FALSE;
  const int size = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()),
                                         nullptr, 0, nullptr, &lossy);
  if (size <= 0 || lossy) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path.data(), static_cast<int>(path.size()), text.data(), size,
                        nullptr, &lossy);
  return text;
}

std::wstring ModulePath() {
  std::vector<wchar_t> path(MAX_PATH);
  while (true) {
    const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return std::wstring(path.data(), length);
    path.resize(path.size() * 2);
  }
}

// The short form of a path has only ASCII names.
std::wstring ShortPath(const std::wstring& path) {
  std::vector<wchar_t> shortPath(path.size() + 1);
  const DWORD length = ::GetShortPathNameW(path.c_str(), shortPath.data(), static_cast<DWORD>(shortPath.size()));
  return length > 0 && length < shortPath.size() ? std::wstring(shortPath.data(), length) : std::wstring();
}

}  // namespace

std::string ProgramPath(const char* argv0) {
  const std::wstring path = ModulePath();
  std::string text = InCodePage(path);
  if (text.empty()) text = InCodePage(ShortPath(path));
  if (!text.empty()) return text;
  return argv0 != nullptr ? argv0 : "";
}

std::optional<std::size_t> OpenFileLimit() { return std::nullopt; }

void FillFromSystemRandom(std::span<std::uint8_t> bytes) {
  // At most 4 GiB a call; callers ask for a few bytes.
  if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
    std::abort();  // nothing else is as unguessable to continue with
  }
}

}  // namespace kestra::platform

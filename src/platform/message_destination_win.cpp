// The Windows half: a windowed program's standard handles are empty unless
// its starter gave it some, so the messages are sent where someone looks.
#include "platform/message_destination.h"

#include <windows.h>

#include <cstdio>

namespace kestra::platform {
namespace {

// A handle to a file, a pipe or a character device that is not a console:
// the starter's redirection, kept as it is.
bool Redirected(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD consoleMode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN &&
         !::GetConsoleMode(handle, &consoleMode);
}

// The C streams written to the console's screen, unbuffered as stderr is.
void ToConsole(bool output, bool error) {
  if (output && std::freopen("CONOUT$", "w", stdout) != nullptr) std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (error && std::freopen("CONOUT$", "w", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace

void DirectMessages(const std::function<std::string()>& logFile) {
  const bool outputRedirected = Redirected(STD_OUTPUT_HANDLE);
  const bool errorRedirected = Redirected(STD_ERROR_HANDLE);
  if (outputRedirected && errorRedirected) return;
  // Already attached (ERROR_ACCESS_DENIED) when started with a console of its own.
  if (::AttachConsole(ATTACH_PARENT_PROCESS) || ::GetLastError() == ERROR_ACCESS_DENIED) {
    ToConsole(!outputRedirected, !errorRedirected);
    return;
  }
  if (errorRedirected) return;
  // Each line written at once, so that the file is whole while the agent runs.
  if (std::freopen(logFile().c_str(), "a", stderr) != nullptr) std::setvbuf(stderr, nullptr, _IONBF, 0);
}

}  // namespace kestra::platform

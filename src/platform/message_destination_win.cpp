// The Windows half: a windowed program's standard handles are empty unless
// its starter gave it some, so the messages are sent where someone looks. The
// program writes them through std::cout and std::cerr, which are pointed at
// the console or the log file (the C library's streams cannot be reopened
// when the process started without handles).
#include "platform/message_destination.h"

#include <windows.h>

#include <fstream>
#include <iostream>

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

// Points `stream` at `path`, appended to and written through after each
// output, so that a file is whole while the agent runs. The file stays open
// for the process's life (the standard streams are flushed at its very end).
void WriteTo(std::ostream& stream, const std::string& path) {
  auto* file = new std::ofstream(path, std::ios::app);
  if (!file->is_open()) {
    delete file;
    return;
  }
  stream.rdbuf(file->rdbuf());
  stream << std::unitbuf;
}

}  // namespace

void DirectMessages(const std::function<std::string()>& logFile) {
  const bool outputRedirected = Redirected(STD_OUTPUT_HANDLE);
  const bool errorRedirected = Redirected(STD_ERROR_HANDLE);
  if (outputRedirected && errorRedirected) return;
  if (::AttachConsole(ATTACH_PARENT_PROCESS)) {
    if (!outputRedirected) WriteTo(std::cout, "CONOUT$");
    if (!errorRedirected) WriteTo(std::cerr, "CONOUT$");
    return;
  }
  if (!errorRedirected) WriteTo(std::cerr, logFile());
}

}  // namespace kestra::platform

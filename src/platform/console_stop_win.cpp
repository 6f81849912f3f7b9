/*
 * Registers one console control handler that posts the loop's stop callback to its io_context. The
 * registration lives in a function-local static under a mutex, because the system calls the
 * handler on a thread of its own. For closing, logoff and shutdown the handler waits on a
 * condition variable until the ConsoleStop destructor clears the registration, so the system does
 * not end the process while the loop still runs.
 */
#include "platform/console_stop.h"

#include <windows.h>

#include <asio/post.hpp>
#include <condition_variable>
#include <mutex>
#include <utility>

namespace kestra::platform {
namespace {

// The handler runs on a system thread, so the one active registration is
// shared under a lock.
struct Registration {
  std::mutex mutex;
  std::condition_variable ended;
  asio::io_context* io = nullptr;
  std::function<void()> stop;
};

Registration& Active() {
  static Registration registration;
  return registration;
}

BOOL WINAPI OnConsoleControl(DWORD event) { return HandleConsoleControl(event) ? TRUE : FALSE; }

}  // namespace

ConsoleStop::ConsoleStop(asio::io_context& io, std::function<void()> stop) {
  Registration& active = Active();
  {
    const std::lock_guard lock(active.mutex);
    active.io = &io;
    active.stop = std::move(stop);
  }
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

ConsoleStop::~ConsoleStop() {
  ::SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  Registration& active = Active();
  {
    const std::lock_guard lock(active.mutex);
    active.io = nullptr;
    active.stop = nullptr;
  }
  // Notified once the lock is released; a waiting handler then sees io as null and returns true.
  active.ended.notify_all();
}

bool HandleConsoleControl(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: break;
    default: return false;
  }
  Registration& active = Active();
  std::unique_lock lock(active.mutex);
  if (active.io == nullptr) return false;  // no loop: the default handling ends the process
  asio::post(*active.io, active.stop);
  // Ctrl+C and Ctrl+Break return at once: the process goes on and the posted stop ends the loop.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) {
    active.ended.wait(lock, [&active] { return active.io == nullptr; });
  }
  return true;
}

}  // namespace kestra::platform

/*
 * Drives the process's single thread. A steady timer calls the tick handler on a fixed one-second
 * grid. A signal set either stops the loop or hands SIGHUP to its handler, and a ConsoleStop stops
 * the loop from the Windows console. Run sets up both waits and the console stop before it hands
 * the io_context to the driver or to io.run(). Stop records the status that Run returns, and each
 * handler re-arms its own wait.
 */
#include "platform/event_loop.h"

#include <csignal>
#include <utility>

#include "platform/console_stop.h"

namespace kestra::platform {
namespace {

// Windows has no hang-up signal: there every signal stops the loop.
bool IsHangup(int signal) {
#ifdef SIGHUP
  return signal == SIGHUP;
#else
  static_cast<void>(signal);
  return false;
#endif
}

}  // namespace

std::chrono::steady_clock::time_point NextTickExpiry(std::chrono::steady_clock::time_point due,
                                                     std::chrono::steady_clock::time_point now,
                                                     std::chrono::steady_clock::duration period) {
  const auto next = due + period;
  if (next > now) return next;
  // Example: due at 10.0 s, period 1 s, now 12.5 s: the next point, 11.0 s, is already past, so it
  // moves on one whole period to 12.0 s, which fires at once.
  return next + (now - next) / period * period;
}

EventLoop::EventLoop(asio::io_context& io, Driver driver)
    : io_(io), driver_(std::move(driver)), timer_(io), signals_(io, SIGINT, SIGTERM) {}

int EventLoop::Run(std::function<void()> onTick, std::function<void()> onHangup) {
  onTick_ = std::move(onTick);
  onHangup_ = std::move(onHangup);
#ifdef SIGHUP
  // SIGHUP joins the set only when a handler is given, so without one it keeps its default action.
  if (onHangup_) signals_.add(SIGHUP);
#endif
  WaitForSignal();
  timer_.expires_after(kTickPeriod);
  ScheduleTick();
  // This lives until the run ends, so a Windows shutdown handler waiting on it holds the process
  // until then.
  const ConsoleStop consoleStop(io_, [this] { Stop(0); });
  if (driver_) {
    driver_(io_);
  } else {
    io_.run();
  }
  return exitStatus_;
}

void EventLoop::Stop(int exitStatus) {
  exitStatus_ = exitStatus;
  io_.stop();
}

void EventLoop::WaitForSignal() {
  signals_.async_wait([this](const asio::error_code& ec, int signal) {
    // An error such as operation_aborted ends the chain of waits without calling anything.
    if (ec) return;
    if (!IsHangup(signal)) return Stop(0);
    onHangup_();
    WaitForSignal();
  });
}

void EventLoop::ScheduleTick() {
  timer_.async_wait([this](const asio::error_code& ec) {
    if (ec) return;
    onTick_();
    // An expiry already past fires at once: the tick that fell due while
    // the thread was busy.
    timer_.expires_at(NextTickExpiry(timer_.expiry(), std::chrono::steady_clock::now(), kTickPeriod));
    ScheduleTick();
  });
}

}  // namespace kestra::platform

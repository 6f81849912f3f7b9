#include "platform/event_loop.h"

#include <csignal>
#include <utility>

#ifdef _WIN32
#include "platform/console_stop.h"
#endif

namespace kestra::platform {

EventLoop::EventLoop(asio::io_context& io) : io_(io), timer_(io), signals_(io, SIGINT, SIGTERM) {}

int EventLoop::Run(std::function<void()> onTick) {
  onTick_ = std::move(onTick);
  signals_.async_wait([this](const asio::error_code& ec, int) {
    if (!ec) Stop(0);
  });
  timer_.expires_after(kTickPeriod);
  ScheduleTick();
#ifdef _WIN32
  const ConsoleStop consoleStop(io_, [this] { Stop(0); });
#endif
  io_.run();
  return exitStatus_;
}

void EventLoop::Stop(int exitStatus) {
  exitStatus_ = exitStatus;
  io_.stop();
}

void EventLoop::ScheduleTick() {
  timer_.async_wait([this](const asio::error_code& ec) {
    if (ec) return;
    onTick_();
    // The next tick is one period after the last one was due; ticks missed
    // while the thread was busy are skipped, not made up.
    auto next = timer_.expiry() + kTickPeriod;
    const auto now = std::chrono::steady_clock::now();
    while (next <= now) next += kTickPeriod;
    timer_.expires_at(next);
    ScheduleTick();
  });
}

}  // namespace kestra::platform

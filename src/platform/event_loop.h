// The process's one thread: a 1000 ms tick, datagrams between ticks, and
// SIGINT/SIGTERM to stop (on Windows also the console's Ctrl+C, Ctrl+Break
// and closing).
#pragma once

#include <chrono>
#include <functional>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

namespace kestra::platform {

class EventLoop {
 public:
  explicit EventLoop(asio::io_context& io);

  // Runs until a signal or Stop(); returns the exit status.
  int Run(std::function<void()> onTick);

  void Stop(int exitStatus);

  static constexpr std::chrono::milliseconds kTickPeriod{1000};

 private:
  void ScheduleTick();

  asio::io_context& io_;
  asio::steady_timer timer_;
  asio::signal_set signals_;
  std::function<void()> onTick_;
  int exitStatus_ = 0;
};

}  // namespace kestra::platform

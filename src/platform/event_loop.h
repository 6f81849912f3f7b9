// The process's one thread: a 1000 ms tick, datagrams between ticks,
// SIGINT/SIGTERM to stop (on Windows also the console's Ctrl+C, Ctrl+Break
// and closing), and SIGHUP handed to a handler when one is given.
#pragma once

#include <chrono>
#include <functional>

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <asio/steady_timer.hpp>

namespace kestra::platform {

// The expiry of the tick after one that was due at `due`, seen at `now`:
// one period later while that is still ahead. When the thread was busy past
// it, the latest grid point not after `now`, so that the due tick runs once
// at once and the grid goes on from there, without a burst of missed ticks.
std::chrono::steady_clock::time_point NextTickExpiry(std::chrono::steady_clock::time_point due,
                                                     std::chrono::steady_clock::time_point now,
                                                     std::chrono::steady_clock::duration period);

class EventLoop {
 public:
  // Runs the handlers until `io` is stopped: io.run() unless the program
  // gives its own way (the agent's takes turns with its main window).
  using Driver = std::function<void(asio::io_context&)>;

  explicit EventLoop(asio::io_context& io, Driver driver = {});

  // Runs until SIGINT, SIGTERM, Stop() or the driver's return (the agent's
  // main window closed); returns the exit status, 0 unless Stop() said
  // otherwise. With `onHangup`, SIGHUP calls it instead of ending the process.
  int Run(std::function<void()> onTick, std::function<void()> onHangup = {});

  void Stop(int exitStatus);

  static constexpr std::chrono::milliseconds kTickPeriod{1000};

 private:
  void ScheduleTick();
  void WaitForSignal();

  asio::io_context& io_;
  Driver driver_;
  asio::steady_timer timer_;
  asio::signal_set signals_;
  std::function<void()> onTick_;
  std::function<void()> onHangup_;
  int exitStatus_ = 0;
};

}  // namespace kestra::platform

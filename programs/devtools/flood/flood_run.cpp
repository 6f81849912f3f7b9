/*
 * Runs one flood measurement and writes its report. RunFlood binds one loopback socket per sender
 * and one for a plain comparison receiver. It starts the PlainReceiver thread and, when a folder
 * is given, the TickWatcher thread, takes kernel drop counters and the agent's CPU, then idles.
 * SendFlood then sends each datagram twice in one sendmmsg, once to the agent and once to the
 * plain receiver. After a drain pause, RunFlood stops the receiver, takes the counters again and
 * reports the differences. The threads share only atomics and, for tick times, a vector guarded by
 * a mutex.
 */
#include "devtools/flood/flood_run.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "command_line/program_arguments.h"
#include "devtools/flood/flood_measure.h"
#include "golden_replies.h"

namespace kestra::flood {
namespace {

using Clock = std::chrono::steady_clock;
// 4 MiB receive buffer, so the plain loop's kernel queue matches the agent's.
constexpr int kReceiveBufferBytes = 4 << 20;  // as the agent's
constexpr auto kIdleBefore = std::chrono::seconds(3);
constexpr auto kDrainAfter = std::chrono::milliseconds(500);

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

sockaddr_in Loopback(std::uint32_t address, std::uint16_t port) {
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(address);
  where.sin_port = htons(port);
  return where;
}

// A UDP socket bound to `address` (port 0: any), or -1.
int BoundSocket(std::uint32_t address, std::uint16_t port = 0) {
  // SOCK_CLOEXEC keeps the socket out of any child process.
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const sockaddr_in where = Loopback(address, port);
  if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

std::uint16_t LocalPort(int fd) {
  sockaddr_in where{};
  socklen_t size = sizeof where;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&where), &size);
  return ntohs(where.sin_port);
}

double ThreadCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::optional<double> AgentCpuSeconds(int pid) {
  // pid 0 means --agent-pid was not given.
  if (pid == 0) return std::nullopt;
  return CpuSecondsOfSchedstat(ReadProcText("/proc/" + std::to_string(pid) + "/schedstat"));
}

std::uint64_t DropsOfPort(std::uint16_t port) {
  // 0 when no socket is bound to the port.
  return UdpDropsOfPort(ReadProcText("/proc/net/udp"), port).value_or(0);
}

// The plain loop the agent is measured against: recvfrom into a 512-byte
// buffer, one datagram per call, nothing else.
class PlainReceiver {
 public:
  explicit PlainReceiver(int fd) : fd_(fd) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveBufferBytes, sizeof kReceiveBufferBytes);
    // A 100 ms receive timeout makes recvfrom return regularly, so the loop sees stop_.
    const timeval wake{0, 100'000};  // to see the end
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wake, sizeof wake);
    // The thread starts last, after the socket options are set, so Run never reads on an unset
    // socket.
    thread_ = std::thread([this] { Run(); });
  }
  ~PlainReceiver() { Stop(); }

  // Stop can be called twice: after the first join the thread is no longer joinable, so the
  // destructor's call does nothing.
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  std::uint64_t received() const { return received_; }
  double cpuSeconds() const { return cpuSeconds_; }

 private:
  void Run() {
    const double start = ThreadCpuSeconds();
    std::uint8_t buffer[512];
    while (!stop_) {
      sockaddr_in from{};
      socklen_t size = sizeof from;
      // Only successful receives are counted; timeouts and errors are not.
      if (::recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size) >= 0) ++received_;
    }
    // cpuSeconds_ is written only after the loop ends, so read it after Stop.
    cpuSeconds_ = ThreadCpuSeconds() - start;
  }

  int fd_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> received_{0};
  std::atomic<double> cpuSeconds_{0};
  std::thread thread_;
};

// Times at which the agent finished writing DisData.Dat: the end of each tick.
class TickWatcher {
 public:
  TickWatcher(const std::string& folder, Clock::time_point start) : start_(start) {
    if (folder.empty()) return;
    fd_ = ::inotify_init1(IN_CLOEXEC);
    // If inotify setup fails, no thread starts and watching() returns false. An fd that did open
    // is closed by the destructor.
    if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_CLOSE_WRITE) < 0) return;
    thread_ = std::thread([this] { Run(); });
  }
  ~TickWatcher() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool watching() const { return thread_.joinable(); }

  // Tick times (seconds since the start) between `from` and `to`.
  std::vector<double> Between(double from, double to) {
    // The lock guards seen_ against Run's pushes on the watcher thread.
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<double> inside;
    for (const double seen : seen_) {
      if (seen >= from && seen <= to) inside.push_back(seen);
    }
    return inside;
  }

 private:
  void Run() {
    alignas(inotify_event) char events[4096];
    while (!stop_) {
      pollfd ready{fd_, POLLIN, 0};
      // A 100 ms poll lets the loop see stop_. All events from one read share the single time
      // taken before it.
      if (::poll(&ready, 1, 100) <= 0) continue;
      const double now = SecondsSince(start_);
      const ssize_t got = ::read(fd_, events, sizeof events);
      // Each record is an inotify_event header plus len name bytes. at > -1 stops the loop when
      // read returned -1.
      for (ssize_t at = 0; at > -1 && at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // Only a finished write of DisData.Dat counts; writes to other files in the folder are
        // ignored.
        if (event->len > 0 && std::strcmp(event->name, "DisData.Dat") == 0) {
          std::lock_guard<std::mutex> hold(mutex_);
          seen_.push_back(now);
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  Clock::time_point start_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<double> seen_;
  std::thread thread_;
};

// Sends `total` datagrams at `rate` a second, round robin over the senders
// and through the kinds, each to the agent and to the plain loop.
std::uint64_t SendFlood(const std::vector<int>& senders, const sockaddr_in& agent, const sockaddr_in& plain,
                        unsigned rate, std::uint64_t total) {
  const auto kinds = testing::ReplyKinds();
  const Clock::time_point start = Clock::now();
  std::uint64_t sent = 0;
  while (sent < total) {
    // due is how many datagrams should have gone by now. At rate 50000, after 0.3 s it is 15000.
    // Sending catches up in bursts, then sleeps 200 µs.
    const auto due = std::min<std::uint64_t>(total, static_cast<std::uint64_t>(SecondsSince(start) * rate));
    for (; sent < due; ++sent) {
      // The kind changes once per full round of senders. With 64 senders, datagrams 0–63 carry
      // kind 0 and 64–127 kind 1, so each sender sends every kind in turn.
      const auto& bytes = kinds[(sent / senders.size()) % kinds.size()].bytes;
      iovec piece{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
      mmsghdr both[2]{};
      const sockaddr_in* targets[2] = {&agent, &plain};
      for (int i = 0; i < 2; ++i) {
        both[i].msg_hdr.msg_name = const_cast<sockaddr_in*>(targets[i]);
        both[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        both[i].msg_hdr.msg_iov = &piece;
        both[i].msg_hdr.msg_iovlen = 1;
      }
      ::sendmmsg(senders[sent % senders.size()], both, 2, 0);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return sent;
}

void ReportLateness(std::ostream& report, const char* when, const TickLateness& lateness) {
  report << "tick lateness " << when << ": " << lateness.ticks << " ticks, max " << lateness.maxMs
         << " ms, mean " << lateness.meanMs << " ms\n";
}

}  // namespace

int RunFlood(const FloodOptions& options, std::ostream& report) {
  std::string error;
  std::vector<std::uint32_t> addresses;
  if (!SenderAddresses(options.firstSender, options.senders, addresses, error)) {
    report << "kestra-flood: " << error << "\n";
    return command_line::kExitFailure;
  }
  std::vector<int> senders;
  for (const std::uint32_t address : addresses) {
    const int fd = BoundSocket(address);
    if (fd < 0) {
      report << "kestra-flood: cannot bind a sender to its loopback address: " << std::strerror(errno) << "\n";
      return command_line::kExitFailure;
    }
    senders.push_back(fd);
  }
  // Port 0 lets the kernel choose the plain loop's port on 127.0.0.1.
  const int plainFd = BoundSocket(INADDR_LOOPBACK);
  if (plainFd < 0) {
    report << "kestra-flood: cannot bind the plain loop's socket: " << std::strerror(errno) << "\n";
    return command_line::kExitFailure;
  }
  const std::uint16_t plainPort = LocalPort(plainFd);

  const Clock::time_point start = Clock::now();
  // The watcher starts before the idle pause, so ticks before the flood are recorded for
  // comparison.
  TickWatcher ticks(options.folder, start);
  PlainReceiver plain(plainFd);
  // Counters are cumulative, so the drops reported later are differences from these values.
  const std::uint64_t agentDropsBefore = DropsOfPort(options.agentPort);
  const std::uint64_t plainDropsBefore = DropsOfPort(plainPort);

  const auto idleCpuBefore = AgentCpuSeconds(options.agentPid);
  std::this_thread::sleep_for(kIdleBefore);
  const auto idleCpuAfter = AgentCpuSeconds(options.agentPid);
  const double floodStart = SecondsSince(start);

  // For example, 50000 a second for 30 s gives 1,500,000 datagrams.
  const std::uint64_t total = static_cast<std::uint64_t>(options.rate) * options.seconds;
  const std::uint64_t sent = SendFlood(senders, Loopback(INADDR_LOOPBACK, options.agentPort),
                                       Loopback(INADDR_LOOPBACK, plainPort), options.rate, total);
  const double floodEnd = SecondsSince(start);
  std::this_thread::sleep_for(kDrainAfter);
  // Taken after the drain, so CPU spent on queued datagrams is included.
  const auto floodCpu = AgentCpuSeconds(options.agentPid);
  // Stopped before received() and cpuSeconds() are read, so both are final.
  plain.Stop();
  const std::uint64_t agentDrops = DropsOfPort(options.agentPort) - agentDropsBefore;
  const std::uint64_t plainDrops = DropsOfPort(plainPort) - plainDropsBefore;
  for (const int fd : senders) ::close(fd);
  ::close(plainFd);

  const double floodSeconds = floodEnd - floodStart;
  report << std::fixed << std::setprecision(3);
  report << "sent " << sent << " datagrams from " << senders.size() << " senders in " << floodSeconds << " s ("
         << static_cast<double>(sent) / floodSeconds << " a second), each to the agent and to a plain loop\n";
  report << "plain recvfrom loop: received " << plain.received() << ", kernel drops " << plainDrops << ", CPU "
         << plain.cpuSeconds() << " s, " << plain.cpuSeconds() / static_cast<double>(plain.received()) * 1e6
         << " us a datagram\n";
  report << "agent: kernel drops " << agentDrops;
  if (idleCpuBefore && idleCpuAfter && floodCpu) {
    // The agent's own ticks cost what they cost at rest; only the rest is intake.
    const double idleRate = (*idleCpuAfter - *idleCpuBefore) / std::chrono::duration<double>(kIdleBefore).count();
    // floodSeconds + 0.5 covers the flood plus the drain. For example, 0.03 s of idle CPU over 3 s
    // is 0.01 a second, so a 30 s flood subtracts 0.305 s.
    const double intake = *floodCpu - *idleCpuAfter - idleRate * (floodSeconds + 0.5);
    // Per datagram taken in, on each side: what the kernel dropped cost nothing.
    const double perDatagram = intake / static_cast<double>(sent - agentDrops);
    const double plainPerDatagram = plain.cpuSeconds() / static_cast<double>(plain.received());
    report << ", took in " << sent - agentDrops << ", CPU " << intake << " s beyond its ticks, "
           << perDatagram * 1e6 << " us a datagram, " << perDatagram / plainPerDatagram
           << " times the plain loop's";
  }
  report << "\n";
  // Lateness is reported only when the watcher thread is running.
  if (ticks.watching()) {
    ReportLateness(report, "before the flood", LatenessOnOneSecondGrid(ticks.Between(0, floodStart)));
    ReportLateness(report, "under the flood", LatenessOnOneSecondGrid(ticks.Between(floodStart, floodEnd)));
  }
  // Drops on either socket give kFloodExitDrops, even when the agent itself lost none.
  return agentDrops == 0 && plainDrops == 0 ? command_line::kExitDone : kFloodExitDrops;
}

}  // namespace kestra::flood

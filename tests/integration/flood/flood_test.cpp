// 50,000 datagrams a second for 30 s from 1,000 unlisted loopback senders,
// valid replies and noise mixed, at a running agent with two listed units:
// its memory stays flat, it never lists more than 64 units, and it still
// sends its one request every tick. Run by hand (CTest label "flood"): it
// takes the machine's attention for half a minute.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "integration/harness.h"
#include "support/golden_replies.h"

namespace kestra::integration {
namespace {
using namespace std::chrono_literals;

constexpr int kSenders = 1000;
constexpr int kPerSecond = 50'000;
constexpr auto kFloodTime = 30s;

std::int64_t ResidentKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stoll(line.substr(6));
  }
  return -1;
}

// A socket bound to one sender address on the SNMP port, where the agent
// polls a sender it registered; non-blocking so that its requests can be counted.
int BoundSocket(const std::string& address) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_port = htons(161);
  ::inet_pton(AF_INET, address.c_str(), &local.sin_addr);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return -1;
  return fd;
}

// Datagrams the simulated units have received so far.
std::size_t UnitRequests(const Workspace& workspace) {
  std::size_t count = 0;
  for (const std::string& line : ReadLines(workspace.Path() + "/sim.log")) count += line.find(" <- ") != std::string::npos;
  return count;
}

std::size_t DrainRequests(const std::vector<int>& sockets) {
  std::size_t count = 0;
  std::uint8_t buffer[2048];
  for (int fd : sockets) {
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) ++count;
  }
  return count;
}

TEST(Flood, MemoryFlatListBoundedPollingGoesOn) {
  if (const std::string why = WhyNoPrivilegedPorts(); !why.empty()) GTEST_SKIP() << why;
  Workspace workspace;
  const Slot slot{24};
  const std::uint16_t port = slot.AgentPort(3);
  const std::vector<std::string> listed = {slot.Address(48), slot.Address(49)};
  workspace.WriteLists(port, listed, {"a", "b"});
  workspace.StartSimulator("unit a vendor-card\nunit b ups-mib\n", listed);
  ChildProcess& agent = workspace.StartAgent(port);
  ASSERT_TRUE(workspace.WaitForStatus(
      port, [](const working_folder::FolderStatus& s) { return s.units.size() == 2 && IsLive(s.units[0].record); },
      20s));

  std::vector<int> senders;
  for (int i = 0; i < kSenders; ++i) {
    const int fd = BoundSocket(Slot{200 + i / 200}.Address(i % 200));
    ASSERT_GE(fd, 0) << "sender " << i;
    senders.push_back(fd);
  }
  sockaddr_in target{};
  target.sin_family = AF_INET;
  target.sin_port = htons(port);
  ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);

  std::mt19937 random(12);
  std::vector<std::uint8_t> noise(300);
  const std::vector<std::uint8_t> valid(std::begin(testing::kFullPollReply), std::end(testing::kFullPollReply));
  std::int64_t settledKiB = 0;
  std::size_t requests = 0;
  const std::size_t unitRequestsBefore = UnitRequests(workspace);
  const auto start = std::chrono::steady_clock::now();
  std::size_t sent = 0;
  for (auto next = start; next - start < kFloodTime; next += 10ms) {
    for (int i = 0; i < kPerSecond / 100; ++i, ++sent) {
      const bool isValid = sent % 4 == 0;
      for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
      const auto& bytes = isValid ? valid : noise;
      ::sendto(senders[sent % kSenders], bytes.data(), bytes.size() - (isValid ? 0 : random() % 200), 0,
               reinterpret_cast<sockaddr*>(&target), sizeof target);
    }
    requests += DrainRequests(senders);
    if (settledKiB == 0 && std::chrono::steady_clock::now() - start > 5s) settledKiB = ResidentKiB(agent.pid());
    std::this_thread::sleep_until(next + 10ms);
  }
  const std::int64_t endKiB = ResidentKiB(agent.pid());
  requests += UnitRequests(workspace) - unitRequestsBefore;
  requests += DrainRequests(senders);
  for (int fd : senders) ::close(fd);

  EXPECT_EQ(agent.ExitStatus(), -1) << "the agent stopped";
  EXPECT_LE(endKiB - settledKiB, 1024) << "resident memory grew from " << settledKiB << " KiB";
  EXPECT_LE(ReadLines(workspace.Folder(port) + "IPList.txt").size(), 64u);
  // One request a tick: the listed units and any senders registered had about 30 between them.
  EXPECT_GE(requests, 25u) << "requests during the flood";
  std::cout << ReadLines(workspace.Folder(port) + "IPList.txt").size() << " units listed; sent " << sent << " datagrams; " << requests << " requests during the flood; RSS " << settledKiB
            << " -> " << endKiB << " KiB\n";
}

}  // namespace
}  // namespace kestra::integration

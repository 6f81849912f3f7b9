// kestra-web as a real process: scraped by a real Prometheus server while
// kestra-agent watches a simulated unit whose power fails, and as a small,
// read-only server that refuses what it does not serve.
#include <httplib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "integration/harness.h"
#include "support/prepared_folder.h"

namespace kestra::integration {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kLoopback = "127.0.0.1";

// The port the test's kestra-web and Prometheus listen on (TCP; the slot's
// UDP ports are the agents').
std::uint16_t TcpPort(const Slot& slot, int which) { return slot.AgentPort(2 + which); }

std::string Get(std::uint16_t port, const std::string& path, int* status = nullptr) {
  httplib::Client client(kLoopback, port);
  client.set_connection_timeout(2);
  client.set_read_timeout(5);
  const httplib::Result result = client.Get(path);
  if (status) *status = result ? result->status : -1;
  return result && result->status == 200 ? result->body : "";
}

// The samples of an instant query through Prometheus's HTTP API.
json Query(std::uint16_t prometheusPort, const std::string& query) {
  const std::string body = Get(prometheusPort, "/api/v1/query?query=" + httplib::detail::encode_query_param(query));
  const json reply = json::parse(body, nullptr, false);
  if (reply.is_discarded() || reply.value("status", "") != "success") return json::array();
  return reply["data"]["result"];
}

// kestra-web on `folder`, ready once it answers.
ChildProcess& StartWeb(Workspace& workspace, std::uint16_t port, const std::string& folder) {
  ChildProcess& web = workspace.Start(
      {KESTRA_WEB_PROGRAM, "--listen", std::string(kLoopback) + ":" + std::to_string(port), folder}, "web.log");
  EXPECT_TRUE(WaitUntil([&] { return !Get(port, "/api/units").empty(); }, 5s)) << "kestra-web did not start";
  return web;
}

std::string WhyNoPrometheus() {
  const std::string program = KESTRA_PROMETHEUS_PROGRAM;
  return !program.empty() && fs::exists(program) ? "" : "Prometheus is not installed (Debian prometheus)";
}

TEST(WebWithPrometheus, OutputVoltageAndPowerFailureReachPrometheus) {
  if (const std::string why = WhyNoPrivilegedPorts(); !why.empty()) GTEST_SKIP() << why;
  if (const std::string why = WhyNoPrometheus(); !why.empty()) GTEST_SKIP() << why;
  const Slot slot{22};
  Workspace workspace;
  const std::uint16_t webPort = TcpPort(slot, 0);
  const std::uint16_t prometheusPort = TcpPort(slot, 1);
  // Prometheus first: it scrapes every second and must see the unit before
  // its power fails.
  WriteText(workspace.Path() + "/prometheus.yml",
            "global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
            "scrape_configs:\n  - job_name: kestra\n    static_configs:\n"
            "      - targets: ['127.0.0.1:" + std::to_string(webPort) + "']\n");
  workspace.Start({KESTRA_PROMETHEUS_PROGRAM, "--config.file=" + workspace.Path() + "/prometheus.yml",
                   "--storage.tsdb.path=" + workspace.Path() + "/prometheus-data",
                   "--web.listen-address=127.0.0.1:" + std::to_string(prometheusPort), "--log.level=warn"},
                  "prometheus.log");
  ASSERT_TRUE(WaitUntil([&] { return !Get(prometheusPort, "/-/ready").empty(); }, 20s)) << "Prometheus did not start";
  const std::uint16_t agentPort = slot.AgentPort();
  workspace.WriteLists(agentPort, {slot.Address(0)}, {"Server room"});
  StartWeb(workspace, webPort, workspace.Folder(agentPort));
  workspace.StartSimulator("unit ups1 ups-mib output_voltage=230\n"
                           "at 12 ups1 input_voltage=0 output_source=battery charge=60\n",
                           {slot.Address(0)});
  workspace.StartAgent(agentPort);

  const std::string unit = "{name=\"Server room\",address=\"" + slot.Address(0) + "\"}";
  const auto reads = [&](const std::string& metric, const std::string& value) {
    const json samples = Query(prometheusPort, metric + unit);
    return samples.size() == 1 && samples[0]["value"][1] == value;
  };
  EXPECT_TRUE(WaitUntil([&] { return reads("kestra_ups_output_voltage_volts", "230"); }, 20s));
  EXPECT_TRUE(reads("kestra_ups_on_battery", "0"));
  ASSERT_TRUE(WaitUntil([&] { return reads("kestra_ups_on_battery", "1"); }, 25s));
  // The stored series went from 0 to 1, in that order.
  const json range = Query(prometheusPort, "kestra_ups_on_battery" + unit + "[2m]");
  ASSERT_EQ(range.size(), 1u);
  std::string values;
  for (const json& point : range[0]["values"]) {
    const std::string value = point[1];
    if (values.empty() || values.back() != value[0]) values += value;
  }
  EXPECT_EQ(values, "01");
  EXPECT_TRUE(reads("kestra_ups_output_voltage_volts", "230"));
  EXPECT_EQ(Query(prometheusPort, "up{job=\"kestra\"}")[0]["value"][1], "1");
  EXPECT_EQ(Query(prometheusPort, "kestra_folder_up")[0]["value"][1], "1");

  // Prometheus's own check of the live exposition.
  WriteText(workspace.Path() + "/metrics.txt", Get(webPort, "/metrics"));
  std::string output;
  EXPECT_EQ(RunToEnd({"/bin/sh", "-c", "promtool check metrics < " + workspace.Path() + "/metrics.txt"}, output), 0)
      << output;
}

sockaddr_in LoopbackAddress(const std::string& address, std::uint16_t port) {
  sockaddr_in socketAddress{};
  socketAddress.sin_family = AF_INET;
  socketAddress.sin_port = htons(port);
  inet_pton(AF_INET, address.c_str(), &socketAddress.sin_addr);
  return socketAddress;
}

// A socket connected to kestra-web on `port` from `source` (any port of
// it), or -1.
int ConnectFrom(const std::string& source, std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in from = LoopbackAddress(source, 0);
  const sockaddr_in to = LoopbackAddress(kLoopback, port);
  if (bind(fd, reinterpret_cast<const sockaddr*>(&from), sizeof from) != 0 ||
      connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Sends raw bytes and returns the status line of the answer.
std::string RawRequest(std::uint16_t port, const std::string& bytes) {
  const int fd = ConnectFrom(kLoopback, port);
  std::string answer;
  if (fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
    char buffer[256];
    const ssize_t count = read(fd, buffer, sizeof buffer);
    if (count > 0) answer.assign(buffer, static_cast<std::size_t>(count));
  }
  if (fd >= 0) close(fd);
  return answer.substr(0, answer.find("\r\n"));
}

// A figure of /proc/PID/status in KiB, e.g. "VmRSS" (all resident pages,
// shared libraries' included) or "RssAnon" (the process's own).
std::size_t StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(field + ":")) return std::stoul(line.substr(field.size() + 1));
  }
  return 0;
}

TEST(WebProcess, SmallReadOnlyAndUnmovedByMalformedRequests) {
  Workspace workspace;
  const Slot slot{23};
  const std::uint16_t port = TcpPort(slot, 0);
  const std::string folder = testing::WritePreparedFolder(workspace.DataRoot(), "0", 64);
  ChildProcess& web = StartWeb(workspace, port, folder);
  const struct {
    std::string request;
    std::string statusLine;
  } cases[] = {
      {"GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK"},
      {"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"DELETE /api/units HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 405 Method Not Allowed"},
      {"GET /api/units/0/0/days/%2e%2e%2f%2e%2e%2fIPList.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /api/units/%2e%2e/0/days HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET /units/0/%00 HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found"},
      {"GET / HTTP/9\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GET / HTTP/1.1\r\nHost x\r\n\r\n", "HTTP/1.1 400 Bad Request"},
      {"GARBAGE\r\n\r\n", ""},  // not even a request line: closed without a reply
      // A head beyond the bounded buffer of a connection.
      {"GET / HTTP/1.1\r\nHost: x\r\nX: " + std::string(20000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 Request Header Fields Too Large"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RawRequest(port, c.request), c.statusLine) << c.request.substr(0, 60);
    ASSERT_EQ(web.ExitStatus(), -1) << "kestra-web ended";
  }
  // What a browser and a scraper fetch, many times over.
  for (int round = 0; round < 50; ++round) {
    for (const char* path : {"/metrics", "/", "/api/units", "/api/events", "/units/0/1", "/api/units/0/0/days",
                             "/api/units/0/0/days/20260501", "/static/web.js", "/static/chart.min.js"}) {
      int status = 0;
      Get(port, path, &status);
      const bool served = std::string(path) != "/static/chart.min.js" || fs::exists(KESTRA_CHART_SCRIPT);
      EXPECT_EQ(status, served ? 200 : 404) << path;
    }
  }
  const std::size_t kib = StatusKiB(web.pid(), "VmRSS");
  const std::size_t own = StatusKiB(web.pid(), "RssAnon");
  std::cout << "kestra-web resident memory after 450 requests (64 units): VmRSS " << kib << " KiB, of which RssAnon "
            << own << " KiB" << std::endl;
  RecordProperty("resident_kib", static_cast<int>(kib));
  EXPECT_GT(kib, 0u);
#ifndef __SANITIZE_ADDRESS__  // the sanitizers' shadow memory is no figure of the program's own
  EXPECT_LT(kib, 10u * 1024);
#endif
}

// The sockets a process holds open.
std::size_t OpenSockets(pid_t pid) {
  std::size_t count = 0;
  for (const fs::directory_entry& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    std::error_code error;
    count += fs::read_symlink(fd.path(), error).string().starts_with("socket:");
  }
  return count;
}

// True when the server has neither sent anything on `fd` nor closed or reset it.
bool StillOpenAndSilent(int fd) {
  pollfd entry{fd, POLLIN, 0};
  return poll(&entry, 1, 0) == 0;
}

// Idle and half-open connections, as a browser's spare connections or a
// stalled client leave them, from several addresses other than the
// scraper's: each is accepted and held, and /metrics answers meanwhile.
TEST(WebProcess, HeldIdleAndHalfOpenConnectionsLeaveMetricsAnswering) {
  constexpr int kConnections = 1000;
  constexpr int kPerAddress = 50;  // under the server's cap per address
  // Room for the connections on both ends; kestra-web inherits the limit.
  rlimit files{};
  getrlimit(RLIMIT_NOFILE, &files);
  const rlim_t wanted = 2 * kConnections + 512;
  if (files.rlim_max < wanted) GTEST_SKIP() << "the hard open file limit is below " << wanted;
  if (files.rlim_cur < wanted) {
    files.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  Workspace workspace;
  const Slot slot{28};
  const std::uint16_t port = TcpPort(slot, 0);
  const std::string folder = testing::WritePreparedFolder(workspace.DataRoot(), "0", 64);
  ChildProcess& web = StartWeb(workspace, port, folder);

  std::vector<int> held;
  for (int i = 0; i < kConnections; ++i) {
    const int fd = ConnectFrom(slot.Address(1 + i / kPerAddress), port);
    ASSERT_GE(fd, 0) << "connection " << i << ": " << std::strerror(errno);
    held.push_back(fd);
    if (i % 2 == 0) {  // half a request head
      const std::string head = "GET /metrics HTTP/1.1\r\nHost: x\r\n";
      ASSERT_EQ(write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    }
  }
  // Accepted: kestra-web holds a socket for each, beside its listening one.
  EXPECT_TRUE(WaitUntil([&] { return OpenSockets(web.pid()) > kConnections; }, 5s))
      << OpenSockets(web.pid()) << " sockets held by kestra-web";
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    EXPECT_NE(Get(port, "/metrics", &status).find("kestra_folder_up{folder=\"0\"} 1"), std::string::npos);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2s) << "round " << round << ": "
                        << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
  }
  const auto open = std::count_if(held.begin(), held.end(), StillOpenAndSilent);
  EXPECT_EQ(open, kConnections) << "connections closed, reset or answered by kestra-web";
  EXPECT_GT(OpenSockets(web.pid()), static_cast<std::size_t>(kConnections));
  for (const int fd : held) close(fd);
  EXPECT_EQ(web.ExitStatus(), -1) << "kestra-web ended";
}

}  // namespace
}  // namespace kestra::integration

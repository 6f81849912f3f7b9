// The server on loopback sockets (port 0), with a fake set of units: the caps
// on line length, unsent replies, idle time and connections, a busy mailbox
// that holds one client and no other, and logins and FSD across clients; and
// with a real folder under a lowered open-file limit.
// Clients are asynchronous on the server's own io_context, run by the test
// until what it waits for has happened, so that nothing blocks for long.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <asio/connect.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#ifndef _WIN32
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "status/ups_status_record.h"
#include "support/fakes.h"
#include "programs/servers/upsd/upsd_server_fixture.h"
#include "servers/upsd/folder_units.h"
#include "servers/upsd/server.h"
#include "servers/upsd/ups_names.h"

namespace kestra::upsd {
namespace {

// A client that reads everything it is sent, from a chosen source address.
class Client {
 public:
  Client(asio::io_context& io, std::uint16_t port, const std::string& source = "127.0.0.1",
         std::size_t receiveBuffer = 0)
      : socket_(io) {
    socket_.open(asio::ip::tcp::v4());
    if (receiveBuffer != 0) socket_.set_option(asio::socket_base::receive_buffer_size(static_cast<int>(receiveBuffer)));
    socket_.bind({asio::ip::make_address(source), 0});
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
  }

  void Send(const std::string& bytes) {
    auto kept = std::make_shared<std::string>(bytes);
    asio::async_write(socket_, asio::buffer(*kept), [kept](const asio::error_code&, std::size_t) {});
  }

  void Close() { socket_.close(); }

  void StartReading() {
    socket_.async_read_some(asio::buffer(chunk_), [this](const asio::error_code& error, std::size_t count) {
      received.append(chunk_.data(), count);
      if (error) {
        closed = true;
        return;
      }
      StartReading();
    });
  }

  std::string received;
  bool closed = false;

 private:
  asio::ip::tcp::socket socket_;
  std::array<char, 4096> chunk_{};
};

TEST(UpsdServer, ALineTooLongGetsOneErrorAndIsDiscardedToItsEndEvenInPieces) {
  ServerFixture fixture;
  Client client(fixture.io, fixture.port);
  client.StartReading();
  client.Send(std::string(700, 'A'));
  fixture.RunUntil([] { return false; }, std::chrono::milliseconds(50));
  client.Send(std::string(700, 'B'));
  fixture.RunUntil([] { return false; }, std::chrono::milliseconds(50));
  client.Send(std::string(700, 'C') + "\nVER\n" + std::string(1024, 'D') + "\nNETVER\n");
  const std::string expected = "ERR TOO-LONG\nkestra-upsd 9.8.7\nERR UNKNOWN-COMMAND\n1.3\n";
  EXPECT_TRUE(fixture.RunUntil([&] { return client.received.size() >= expected.size(); }));
  EXPECT_EQ(client.received, expected);
}

TEST(UpsdServer, ABinaryFloodCostsOneErrorPerLineAndTheClientIsStillAnswered) {
  ServerFixture fixture;
  Client client(fixture.io, fixture.port);
  client.StartReading();
  std::string flood(1 << 20, '\0');
  for (std::size_t i = 0; i < flood.size(); ++i) flood[i] = static_cast<char>((i * 7919) % 251 == 10 ? 11 : (i * 7919) % 251);
  client.Send(flood + "\n\"open quote\n\xff\xfe\nVER\n");
  const std::string expected = "ERR TOO-LONG\nERR INVALID-ARGUMENT\nERR UNKNOWN-COMMAND\nkestra-upsd 9.8.7\n";
  EXPECT_TRUE(fixture.RunUntil([&] { return client.received.size() >= expected.size(); }));
  EXPECT_EQ(client.received, expected);
  EXPECT_EQ(fixture.server.ConnectionCount(), 1U);
}

TEST(UpsdServer, AClientThatNeverReadsIsClosedAtTheOutputCapAndLoggedOnce) {
  servers::ServerLimits limits = kServerLimits;
  limits.bytesPerConnection = 16 * 1024;
  ServerFixture fixture(limits);
  Client silent(fixture.io, fixture.port, "127.0.0.1", 4096);  // never reads
  std::string requests;
  for (int i = 0; i < 20000; ++i) requests += "HELP\n";  // about 1.6 MB of replies
  silent.Send(requests);
  Client other(fixture.io, fixture.port);
  other.StartReading();
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.LogLines("closed: it does not read its replies") > 0; }));
  EXPECT_EQ(fixture.LogLines("closed: it does not read its replies (16384 bytes unsent)"), 1U);
  other.Send("VER\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return other.received == "kestra-upsd 9.8.7\n"; }));
}

TEST(UpsdServer, ConnectionsBeyondTheCapsAreRefusedWithALineAndLoggedOncePerEpisode) {
  servers::ServerLimits limits = kServerLimits;
  limits.connections = 3;
  limits.connectionsPerAddress = 2;
  ServerFixture fixture(limits);
  std::vector<std::unique_ptr<Client>> clients;
  const auto connect = [&](const std::string& source) {
    clients.push_back(std::make_unique<Client>(fixture.io, fixture.port, source));
    clients.back()->StartReading();
    return clients.back().get();
  };
  connect("127.0.0.1");
  connect("127.0.0.1");
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 2; }));
  Client* third = connect("127.0.0.1");
  Client* fourth = connect("127.0.0.1");
  EXPECT_TRUE(fixture.RunUntil([&] { return third->closed && fourth->closed; }));
  EXPECT_EQ(third->received, kRefusalLine);
  EXPECT_EQ(fourth->received, kRefusalLine);
  EXPECT_EQ(fixture.LogLines("refusing connections: 2 connections open from 127.0.0.1"), 1U);
  Client* elsewhere = connect("127.0.0.2");
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 3; }));
  Client* beyond = connect("127.0.0.3");
  EXPECT_TRUE(fixture.RunUntil([&] { return beyond->closed; }));
  EXPECT_EQ(beyond->received, kRefusalLine);
  EXPECT_EQ(fixture.LogLines("refusing connections: 3 connections open in all"), 1U);
  elsewhere->Send("VER\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return elsewhere->received == "kestra-upsd 9.8.7\n"; }));
}

// One address at its cap closes a connection, opens one (admitted) and one
// more (refused), over and over: the refusal is still one line a minute,
// not one per admission, so that it cannot crowd the journal.
TEST(UpsdServer, AClientLoopingAdmissionsAndRefusalsGetsOneRefusalLineAMinute) {
  servers::ServerLimits limits = kServerLimits;
  limits.connectionsPerAddress = 1;
  ServerFixture fixture(limits);
  auto held = std::make_unique<Client>(fixture.io, fixture.port);
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 1; }));
  for (int round = 0; round < 20; ++round) {
    Client refused(fixture.io, fixture.port);
    refused.StartReading();
    EXPECT_TRUE(fixture.RunUntil([&] { return refused.closed; }));
    held->Close();
    EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 0; }));
    held = std::make_unique<Client>(fixture.io, fixture.port);
    EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 1; }));
  }
  EXPECT_EQ(fixture.LogLines("refusing connections: 1 connections open from 127.0.0.1 (the cap)"), 1U);
}

TEST(UpsdServer, AnIPv6ClientMeetsTheCapOfItsSlash64) {
  servers::ServerLimits limits = kServerLimits;
  limits.connectionsPerAddress = 1;
  ServerFixture fixture(limits);
  std::string error;
  if (!fixture.server.Listen("::1", 0, error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
  const asio::ip::tcp::endpoint server(asio::ip::make_address("::1"), fixture.server.LocalPort(1));
  asio::ip::tcp::socket first(fixture.io);
  asio::ip::tcp::socket second(fixture.io);
  first.connect(server);
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 1; }));
  second.connect(server);
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.LogLines("1 connections open from ::/64 (the cap)") == 1; }));
  EXPECT_EQ(fixture.server.ConnectionCount(), 1U);
}

// A byte now and then keeps no client open either: only a whole line is work.
TEST(UpsdServer, ASilentOrTricklingClientIsClosedAfterTheIdleTimeAndATalkingOneIsNot) {
  servers::ServerLimits limits = kServerLimits;
  limits.idle = std::chrono::milliseconds(300);
  ServerFixture fixture(limits);
  Client silent(fixture.io, fixture.port);
  silent.StartReading();
  Client trickling(fixture.io, fixture.port);
  trickling.StartReading();
  Client talking(fixture.io, fixture.port);
  talking.StartReading();
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < 6; ++i) {
    talking.Send("VER\n");
    if (!trickling.closed) trickling.Send("V");
    fixture.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(silent.closed);
  EXPECT_TRUE(trickling.closed);
  EXPECT_EQ(trickling.received, "");
  EXPECT_FALSE(talking.closed);
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(fixture.RunUntil([&] { return talking.closed; }));
}

// A server whose units' mailboxes stay busy, tried every 50 ms for
// `patience`, with one client to command and one to read.
struct BusyMailboxes {
  explicit BusyMailboxes(std::chrono::milliseconds patience)
      : fixture(kServerLimits, {}, PostPatience{std::chrono::milliseconds(50), patience}) {
    fixture.units.outcome = PostOutcome::kBusy;
    commanding.StartReading();
    reading.StartReading();
  }

  ServerFixture fixture;
  Client commanding{fixture.io, fixture.port};
  Client reading{fixture.io, fixture.port};
};

TEST(UpsdServer, ABusyMailboxHoldsItsClientForThePatienceWhileOthersAreAnswered) {
  BusyMailboxes busy(std::chrono::milliseconds(500));
  auto& [fixture, commanding, reading] = busy;
  const Clock::time_point start = Clock::now();
  commanding.Send("USERNAME op\nPASSWORD o\nINSTCMD Rack test.system.start\nVER\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return commanding.received == "OK\nOK\n" && fixture.units.posts > 0; }));
  reading.Send("VER\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return reading.received == "kestra-upsd 9.8.7\n"; }));
  EXPECT_EQ(commanding.received, "OK\nOK\n");  // still waiting, its VER not read yet
  const std::string expected = "OK\nOK\nERR INSTCMD-FAILED\nkestra-upsd 9.8.7\n";
  EXPECT_TRUE(fixture.RunUntil([&] { return commanding.received == expected; }));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(500));
  EXPECT_GE(fixture.units.posts, 2);   // tried again
  EXPECT_LE(fixture.units.posts, 11);  // at most once per retry period
  EXPECT_EQ(fixture.LogLines("INSTCMD test.system.start on Rack by user op failed: its mailbox stayed busy"), 1U);
}

// Connections read into one buffer of the server's: the lines a client sent
// behind a command that waits for a busy mailbox stay its own while other
// clients' bytes pass through that buffer.
TEST(UpsdServer, LinesWaitingBehindABusyMailboxStayTheClientsOwnWhileOthersAreRead) {
  BusyMailboxes busy(std::chrono::milliseconds(300));
  auto& [fixture, commanding, reading] = busy;
  commanding.Send("USERNAME op\nPASSWORD o\nINSTCMD Rack test.system.start\nGET VAR Rack ups.status\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return commanding.received == "OK\nOK\n" && fixture.units.posts > 0; }));
  // Longer than what the commanding client sent, so that it covers its waiting lines in a shared buffer.
  std::string many;
  for (int i = 0; i < 30; ++i) many += "NETVER\n";
  reading.Send(many);
  EXPECT_TRUE(fixture.RunUntil([&] { return reading.received.size() == 30 * std::string("1.3\n").size(); }));
  EXPECT_TRUE(fixture.RunUntil(
      [&] { return commanding.received == "OK\nOK\nERR INSTCMD-FAILED\nVAR Rack ups.status \"OL\"\n"; }))
      << commanding.received;
}

TEST(UpsdServer, FsdShowsForEveryClientAndALoginEndsWithItsConnection) {
  ServerFixture fixture;
  Client primary(fixture.io, fixture.port);
  primary.StartReading();
  primary.Send("USERNAME primary\nPASSWORD p\nLOGIN Rack\nFSD Rack\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return primary.received == "OK\nOK\nOK\nOK FSD-SET\n"; }));
  Client other(fixture.io, fixture.port);
  other.StartReading();
  other.Send("GET VAR Rack ups.status\nGET NUMLOGINS Rack\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return other.received == "VAR Rack ups.status \"FSD OL\"\nNUMLOGINS Rack 1\n"; }));
  EXPECT_EQ(fixture.LogLines("forced shutdown (FSD) set on Rack by user primary (client 127.0.0.1:"), 1U);
  primary.Close();
  EXPECT_TRUE(fixture.RunUntil([&] { return fixture.server.ConnectionCount() == 1; }));
  other.received.clear();
  other.Send("GET NUMLOGINS Rack\nLOGOUT\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return other.closed; }));
  EXPECT_EQ(other.received, "NUMLOGINS Rack 0\nOK Goodbye\n");
  fixture.server.Tick();
  EXPECT_EQ(fixture.units.refreshes, 1);
}

TEST(UpsdServer, LinesAfterACommandPutAtOnceAreAnsweredInTheirOrder) {
  ServerFixture fixture;
  Client client(fixture.io, fixture.port);
  client.StartReading();
  std::string requests = "USERNAME op\nPASSWORD o\n";
  std::string expected = "OK\nOK\n";
  for (int i = 0; i < 100; ++i) {
    requests += "INSTCMD Rack test.system.start\nNETVER\n";
    expected += "OK\n1.3\n";
  }
  client.Send(requests);
  EXPECT_TRUE(fixture.RunUntil([&] { return client.received.size() >= expected.size(); }));
  EXPECT_EQ(client.received, expected);
  EXPECT_EQ(fixture.units.posts, 100);
}

// A name once served stays with its unit (folder and address), whatever the
// lists say later; a collision qualifies the newcomer. Each case lists the
// units reading after reading (Tick), then asks LIST UPS: each name with its
// unit's address.
TEST(UpsdServer, ANameServedStaysWithItsUnitAndACollisionQualifiesTheNewcomer) {
  const std::string a = "/var/lib/kestra/3001/", b = "/var/lib/kestra/3002/";
  const struct {
    const char* what;
    std::vector<PinnedName> pinned;
    std::vector<std::vector<ListedUnit>> readings;
    const char* listed;  // LIST UPS's lines after the last reading
  } cases[] = {
      {"the same display name listed in a second folder",
       {},
       {{{a, 0, "Unit_1", "127.0.0.2"}}, {{a, 0, "Unit_1", "127.0.0.2"}, {b, 0, "Unit_1", "127.0.0.9"}}},
       "UPS Unit_1 \"127.0.0.2\"\nUPS Unit_1-3002-0 \"127.0.0.9\"\n"},
      {"display names swapped",
       {},
       {{{a, 0, "Alpha", "127.0.0.2"}, {a, 1, "Bravo", "127.0.0.3"}},
        {{a, 0, "Bravo", "127.0.0.2"}, {a, 1, "Alpha", "127.0.0.3"}}},
       "UPS Alpha \"127.0.0.2\"\nUPS Bravo \"127.0.0.3\"\n"},
      {"lines reordered", {}, {{{a, 0, "Alpha", "127.0.0.2"}, {a, 1, "", "127.0.0.3"}},
                               {{a, 0, "", "127.0.0.3"}, {a, 1, "Alpha", "127.0.0.2"}}},
       "UPS 127.0.0.3 \"127.0.0.3\"\nUPS Alpha \"127.0.0.2\"\n"},
      {"a display name edited", {}, {{{a, 0, "Alpha", "127.0.0.2"}}, {{a, 0, "Rack", "127.0.0.2"}}},
       "UPS Alpha \"127.0.0.2\"\n"},
      {"a unit replaced by another of the same display name",
       {},
       {{{a, 0, "Alpha", "127.0.0.2"}}, {{a, 0, "Alpha", "127.0.0.4"}}},
       "UPS Alpha-3001-0 \"127.0.0.4\"\n"},
      {"a unit that leaves and comes back", {}, {{{a, 0, "Alpha", "127.0.0.2"}}, {}, {{a, 3, "Alpha", "127.0.0.2"}}},
       "UPS Alpha \"127.0.0.2\"\n"},
      {"two newcomers of one display name", {}, {{{a, 0, "Alpha", "127.0.0.2"}, {b, 0, "alpha", "127.0.0.3"}}},
       "UPS Alpha-3001-0 \"127.0.0.2\"\nUPS alpha-3002-0 \"127.0.0.3\"\n"},
      {"pinned names, one on a unit not listed",
       {{"Rack", MakeUnitId(a, "127.0.0.3")}, {"Spare", MakeUnitId(a, "127.0.0.8")}},
       {{{a, 0, "Rack", "127.0.0.2"}, {a, 1, "Spare", "127.0.0.3"}}},
       "UPS Rack-3001-0 \"127.0.0.2\"\nUPS Rack \"127.0.0.3\"\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ServerFixture fixture(kServerLimits, c.pinned);
    for (const std::vector<ListedUnit>& reading : c.readings) {
      fixture.units.List(reading);
      fixture.server.Tick();
    }
    Client client(fixture.io, fixture.port);
    client.StartReading();
    client.Send("LIST UPS\n");
    const std::string expected = std::string("BEGIN LIST UPS\n") + c.listed + "END LIST UPS\n";
    EXPECT_TRUE(fixture.RunUntil([&] { return client.received.size() >= expected.size(); }));
    EXPECT_EQ(client.received, expected);
  }
}

// A primary logged in to Unit_1 of the first folder: a unit of the same
// display name listed in the second folder leaves Unit_1 answering, and
// when another unit of that display name takes the first one's place, the
// FSD set on the first does not pass to it.
TEST(UpsdServer, AServedNameKeepsAnsweringAndFsdNeverPassesToAnotherUnit) {
  const std::string a = "/var/lib/kestra/3001/", b = "/var/lib/kestra/3002/";
  ServerFixture fixture;
  fixture.units.List({{a, 0, "Unit_1", "127.0.0.2"}});
  fixture.server.Tick();
  Client primary(fixture.io, fixture.port);
  primary.StartReading();
  primary.Send("USERNAME primary\nPASSWORD p\nLOGIN Unit_1\nFSD Unit_1\n");
  EXPECT_TRUE(fixture.RunUntil([&] { return primary.received == "OK\nOK\nOK\nOK FSD-SET\n"; }));

  fixture.units.List({{a, 0, "Unit_1", "127.0.0.2"}, {b, 0, "Unit_1", "127.0.0.9"}});
  fixture.server.Tick();
  primary.received.clear();
  primary.Send("GET VAR Unit_1 ups.status\nGET NUMLOGINS Unit_1\nGET VAR Unit_1-3002-0 ups.status\n");
  const std::string expected = "VAR Unit_1 ups.status \"FSD OL\"\nNUMLOGINS Unit_1 1\n"
                               "VAR Unit_1-3002-0 ups.status \"OL\"\n";
  EXPECT_TRUE(fixture.RunUntil([&] { return primary.received == expected; })) << primary.received;

  fixture.units.List({{a, 0, "Unit_1", "127.0.0.4"}});
  fixture.server.Tick();
  fixture.server.Tick();
  primary.received.clear();
  primary.Send("GET VAR Unit_1 ups.status\nGET VAR Unit_1-3001-0 ups.status\n");
  const std::string after = "ERR UNKNOWN-UPS\nVAR Unit_1-3001-0 ups.status \"OL\"\n";
  EXPECT_TRUE(fixture.RunUntil([&] { return primary.received == after; })) << primary.received;
  EXPECT_EQ(fixture.LogLines("Unit_1 (127.0.0.2 in /var/lib/kestra/3001/) is no longer listed and no longer served; "
                             "its forced shutdown (FSD) ends; clients logged in to it, now logged out: 127.0.0.1 "
                             "(user primary)"),
            1U);
}

#ifndef _WIN32
// The open-file limit of the process, lowered for a test and put back.
class FileLimit {
 public:
  FileLimit() { EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &original_), 0); }
  ~FileLimit() { Set(original_.rlim_cur); }
  void Set(rlim_t soft) {
    rlimit files = original_;
    files.rlim_cur = soft;
    EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
  }
  rlim_t hard() const { return original_.rlim_max; }

 private:
  rlimit original_{};
};

// `count` idle connections to `port`, each from an address 127.0.1.x of its
// own, their descriptors moved above `above` so that they leave the low
// numbers to the server, as other hosts' connections would.
std::vector<int> IdleConnections(std::uint16_t port, int count, int above) {
  std::vector<int> sockets;
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    source.sin_addr.s_addr = htonl(0x7F000102 + static_cast<std::uint32_t>(i));  // 127.0.1.2 and up
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source), 0);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    sockets.push_back(fcntl(fd, F_DUPFD, above));
    close(fd);
  }
  return sockets;
}

// Under an open-file limit of 96, 150 idle connections from other addresses
// must not take the descriptors the server reads its folders with: a client
// connected before them still gets the unit's values, never ERR DATA-STALE.
TEST(UpsdServer, BeyondTheOpenFileLimitNewClientsAreRefusedAndTheUnitsStayServed) {
  testing::TempDir dir;
  const std::string folder = dir.path() + "2603" + platform::kPathSeparator;
  platform::CreateFolder(folder);
  status::UpsStatusTable table{};
  table[0].DeviceKind = status::kKindUpsMibAgent;
  table[0].BatteryCharge = 97, table[0].LastHeard = 46000.5;
  testing::WriteFile(folder + "IPList.txt", "127.0.0.2\r\n");
  testing::WriteFile(folder + "UPSNameList.txt", "Rack\r\n");
  const auto image = status::EncodeTable(table);
  testing::WriteFile(folder + "DisData.Dat", std::string(image.begin(), image.end()));
  testing::FakeClock clock(*platform::ModifiedAt(folder + "DisData.Dat"));
  std::ostringstream logText;
  servers::ServerLog log("kestra-upsd", clock, logText);
  FolderUnits units({folder}, clock, "1.0", log);
  asio::io_context io;

  FileLimit limit;
  if (limit.hard() < 1024) GTEST_SKIP() << "the hard open-file limit is below 1024";
  limit.Set(96);
  Server server(io, units, Users(), kServerLimits, log);
  std::string error;
  ASSERT_TRUE(server.Listen("127.0.0.1", 0, error)) << error;
  Client early(io, server.LocalPort(0));
  early.StartReading();
  const auto runUntil = [&io](const std::function<bool()>& done) {
    const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
    while (!done() && Clock::now() < end) io.run_one_for(std::chrono::milliseconds(10));
    return done();
  };
  ASSERT_TRUE(runUntil([&] { return server.ConnectionCount() == 1; }));
  const std::string value = "VAR Rack battery.charge \"97\"\n";
  server.Tick();
  early.Send("GET VAR Rack battery.charge\n");
  EXPECT_TRUE(runUntil([&] { return early.received == value; })) << early.received;
  early.received.clear();

  limit.Set(1024);  // room to place the other hosts' descriptors out of the way
  const std::vector<int> others = IdleConnections(server.LocalPort(0), 150, 512);
  limit.Set(96);
  ASSERT_TRUE(runUntil([&] { return server.ConnectionCount() >= 64; }));
  const Clock::time_point settle = Clock::now() + std::chrono::milliseconds(300);
  runUntil([&] { return Clock::now() >= settle; });  // the rest accepted or refused
  EXPECT_EQ(server.ConnectionCount(), 64U);

  server.Tick();  // the folder read again, at the cap
  early.Send("GET VAR Rack battery.charge\n");
  EXPECT_TRUE(runUntil([&] { return early.received.find('\n') != std::string::npos; }));
  EXPECT_EQ(early.received, value);
  const std::string logged = logText.str();
  EXPECT_NE(logged.find("kestra-upsd: the open file limit (96) leaves room for 64 connections at once, not 4096"),
            std::string::npos)
      << logged;
  EXPECT_NE(logged.find("refusing connections: 64 connections open in all"), std::string::npos) << logged;
  EXPECT_EQ(logged.find("cannot accept"), std::string::npos) << logged;
  for (const int fd : others) close(fd);
}
#endif

}  // namespace
}  // namespace kestra::upsd

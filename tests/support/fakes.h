// Test doubles for the platform seams: a settable clock, an endpoint that
// records what is sent, and a fresh temporary folder per test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/udp_endpoint.h"

namespace kestra::testing {

class FakeClock final : public platform::Clock {
 public:
  explicit FakeClock(platform::LocalDateTime now = {2024, 5, 1, 9, 5, 7, 0}) : now_(now) {}
  platform::LocalDateTime Now() const override { return now_; }
  void Set(const platform::LocalDateTime& now) { now_ = now; }
  // Moves the clock on by whole seconds (within the same day is enough for tests
  // that need it; longer steps roll the date over).
  void AdvanceSeconds(int seconds);

 private:
  platform::LocalDateTime now_;
};

struct SentDatagram {
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::uint8_t> bytes;
};

class FakeEndpoint final : public platform::UdpEndpoint {
 public:
  bool Bind(std::uint16_t port, std::string& error) override;
  std::uint16_t port() const override { return port_; }
  void Send(std::string_view host, std::uint16_t port, std::span<const std::uint8_t> bytes) override;

  std::vector<SentDatagram> sent;
  std::vector<std::uint16_t> binds;
  bool failBind = false;

 private:
  std::uint16_t port_ = 0;
};

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  // The folder path, ending with the path separator.
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Holds an existing file the way another program does while it uses it: an
// exclusive lock on POSIX systems, an open without sharing on Windows. The
// agent then finds the file "cannot be opened for the moment".
class ForeignHold {
 public:
  explicit ForeignHold(const std::string& path);
  ~ForeignHold();
  ForeignHold(const ForeignHold&) = delete;
  ForeignHold& operator=(const ForeignHold&) = delete;

  bool held() const { return held_; }

 private:
  std::intptr_t handle_ = -1;
  bool held_ = false;
};

// True in a Windows test program that Wine runs.
bool RunsUnderWine();

std::string ReadFile(const std::string& path);
// How many lines of `text` contain `part`.
std::size_t LinesContaining(const std::string& text, const std::string& part);
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace kestra::testing

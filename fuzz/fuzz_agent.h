// What the file and datagram fuzz targets share: the invariant check and an
// agent started in a temporary folder with prepared station lists.
#pragma once

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>

#include "core/agent.h"
#include "fuzz_require.h"
#include "platform/error_log.h"
#include "platform/text_lines.h"
#include "support/fakes.h"

namespace kestra::fuzzing {

// Waits until the locks of the files closed so far are released, so that the
// next step meets its files free, as a tick does. A lock outlives its close
// for a moment while another process looks at this one's descriptors (see
// support/held_locks.h); one still held after a second is held by a
// descriptor kept past its use, which breaks the run.
void AwaitClosedLocks(const char* after);

// Sends nothing: replies the agent would send are of no interest here and a
// recording endpoint would grow with every input.
class SilentEndpoint final : public platform::UdpEndpoint {
 public:
  bool Bind(std::uint16_t port, std::string&) override {
    port_ = port;
    return true;
  }
  std::uint16_t port() const override { return port_; }
  void Send(std::string_view, std::uint16_t, std::span<const std::uint8_t>) override {}

 private:
  std::uint16_t port_ = 0;
};

// An agent past its start-up in a temporary folder, ExeDir the folder itself
// and DataDir "<tmp>/0/", listing units 127.0.2.1 onwards by address.
class FuzzAgent {
 public:
  explicit FuzzAgent(std::size_t units);

  // The agent with its lists, table and commands as prepared and no reports pending.
  core::Agent& Fresh();
  const platform::TextLines& prepared() const { return prepared_; }
  const std::string& dataDir() const { return agent_->DataDir; }

 private:
  testing::TempDir dir_;
  testing::FakeClock clock_;
  SilentEndpoint endpoint_;
  std::ostringstream errorText_;
  platform::ErrorLog errors_{clock_, errorText_};
  platform::TextLines prepared_;
  std::unique_ptr<core::Agent> agent_;
};

}  // namespace kestra::fuzzing

// kestra-upsd's command line: the TLS options, which go together, and which
// a build without TLS (the Windows one) refuses with a line that says so.
#include "servers/upsd/upsd_options.h"

#include <gtest/gtest.h>

#include <sstream>

#include "command_line/program_arguments.h"

namespace kestra::upsd {
namespace {

// With TLS built, both accepted lines must leave the certificate and key paths set, and each
// faulty one gives the wrong-command-line status and its own first line on err. Without TLS, every
// case, the valid ones included, is refused with one fixed line.
TEST(UpsdOptions, TheTlsFilesGoTogetherAndABuildWithoutTlsRefusesThem) {
  const struct {
    std::vector<std::string> arguments;
    std::string fault;  // empty: accepted
  } cases[] = {
      {{"--tls-cert", "s.crt", "--tls-key", "s.key", "/f/"}, ""},
      {{"--tls-cert", "s.crt", "--tls-key", "s.key", "--tls-client-ca", "ca.crt", "/f/"}, ""},
      {{"--tls-cert", "s.crt", "/f/"}, "kestra-upsd: --tls-cert and --tls-key go together\n"},
      {{"--tls-key", "s.key", "/f/"}, "kestra-upsd: --tls-cert and --tls-key go together\n"},
      {{"--tls-client-ca", "ca.crt", "/f/"}, "kestra-upsd: --tls-client-ca needs --tls-cert and --tls-key\n"},
  };
  for (const auto& line : cases) {
    // The first argument labels any failure from this case.
    SCOPED_TRACE(line.arguments.front());
    UpsdOptions options;
    std::ostringstream out, err;
    const std::optional<int> status = ParseUpsdOptions(line.arguments, options, out, err);
    if (!TlsBuilt()) {
      EXPECT_EQ(status, command_line::kExitWrongCommandLine);
      // Only err's first line is compared: find gives the index of the first '\n', and +1 keeps
      // it. With no '\n', npos + 1 wraps to 0 and the compared text is empty.
      EXPECT_EQ(err.str().substr(0, err.str().find('\n') + 1),
                "kestra-upsd: this build has no TLS (the Windows build): --tls-cert, --tls-key and "
                "--tls-client-ca cannot be used\n");
    } else if (line.fault.empty()) {
      EXPECT_EQ(status, std::nullopt) << err.str();
      EXPECT_EQ(options.tls.certificate, "s.crt");
      EXPECT_EQ(options.tls.key, "s.key");
    } else {
      EXPECT_EQ(status, command_line::kExitWrongCommandLine);
      EXPECT_EQ(err.str().substr(0, err.str().find('\n') + 1), line.fault);
    }
  }
}

}  // namespace
}  // namespace kestra::upsd

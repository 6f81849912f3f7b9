/*
 * Turns kestra-web's command line into WebOptions. DescribeOptions binds each option to a field of
 * a fresh WebOptions and a local listen text, and ParseWebOptions lets the command line fill them
 * and only then converts the listen text. The caller's options change only when the program should
 * go on to serve.
 */
#include "servers/web/web_options.h"

#include "command_line/command_line.h"
#include "platform/version.h"

namespace kestra::web {
namespace {

// `listen` is kept as text here because the command line stores strings; ParseWebOptions converts
// it once parsing has succeeded.
void DescribeOptions(command_line::CommandLine& line, WebOptions& options, std::string& listen) {
  // The check runs while parsing, so a wrong value ends with the command line's error status
  // before any conversion is tried.
  line.Option("--listen", listen, "where to listen (default 127.0.0.1:9612; port 0 picks a free one)")
      .TypeName("ADDRESS:PORT")
      .Check([](const std::string& text) { return servers::ListenAddressFault(text, "127.0.0.1:9612"); });
  line.Option("--web-config", options.webConfig,
              "HTTPS and logins: tls_server_config and basic_auth_users, as Prometheus exporters read them")
      .TypeName("FILE");
  // Required: at least one folder must be given, or Parse reports a wrong command line.
  line.Option("FOLDER", options.folders, "agents' working folders, e.g. /var/lib/kestra/2602/").Required();
  line.Footer(
      "A status page at /, Prometheus metrics at /metrics, JSON at /api/units and /api/events.\n"
      "Exit status: 0 stopped by SIGINT or SIGTERM, 1 cannot listen or a wrong web configuration,\n"
      "2 wrong command line.");
}

}  // namespace

std::optional<int> ParseWebOptions(const std::vector<std::string>& arguments, WebOptions& options, std::ostream& out,
                                   std::ostream& err) {
  command_line::CommandLine line(
      "kestra-web", "Serves the units of agents' working folders (data root followed by port) over HTTP.",
      platform::kVersion);
  // Filled apart from `options`, so a failed parse or --help leaves the caller's options as they
  // were.
  WebOptions parsed;
  std::string listen;
  DescribeOptions(line, parsed, listen);
  // A status means the program ends now: --help, --version or a wrong command line.
  if (const auto status = line.Parse(arguments, out, err)) return status;
  if (!listen.empty()) parsed.listen = *servers::ParseListenAddress(listen);
  options = std::move(parsed);
  return std::nullopt;
}

}  // namespace kestra::web

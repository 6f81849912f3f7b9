/*
 * Turns kestra-upsd's arguments into UpsdOptions. The options are bound to a CommandLine that
 * fills a fresh UpsdOptions and a list of listen texts. After a successful parse, the TLS options
 * are checked as a set, the given flags of the users and names files are recorded, and each listen
 * text becomes an address. The caller's options are replaced only after every step has passed, so
 * a refused or help-only command line leaves them as they were.
 */
#include "servers/upsd/upsd_options.h"

#include "command_line/command_line.h"
#include "platform/version.h"

namespace kestra::upsd {
namespace {

// The address used when no --listen is given; it is also passed to each --listen check.
constexpr char kDefaultListen[] = "127.0.0.1:3493";

// Binds every option to a field of `options`, except --listen, whose texts go to `listen` and
// become addresses only after parsing.
void DescribeOptions(command_line::CommandLine& line, UpsdOptions& options, std::vector<std::string>& listen) {
  // ParseUpsdOptions dereferences ParseListenAddress's result for every text, so this check is
  // what must turn away any text that cannot be read as an address.
  line.Option("--listen", listen, "where to listen, repeatable (default 127.0.0.1:3493, IPv6 as [::1]:3493)")
      .OneValueEach()  // one address each time, so that FOLDER... may follow
      .TypeName("ADDRESS:PORT")
      .Check([](const std::string& text) { return servers::ListenAddressFault(text, kDefaultListen); });
  line.Option("--users", options.usersFile,
              "users and their rights, in the upsd.users format (default /etc/kestra/upsd.users; without it "
              "every client may read and none may log in or command)")
      .TypeName("FILE");
  line.Option("--names", options.namesFile,
              "the protocol names units keep across restarts, lines NAME FOLDER ADDRESS (default "
              "/etc/kestra/upsd.names when present)")
      .TypeName("FILE");
  line.Option("--tls-cert", options.tls.certificate,
              "PEM certificate (and chain) of the server: with --tls-key, clients may ask for TLS (STARTTLS)")
      .TypeName("FILE");
  line.Option("--tls-key", options.tls.key, "PEM private key of --tls-cert, unencrypted; readable by root and "
              "kestra-upsd's group only").TypeName("FILE");
  line.Option("--tls-client-ca", options.tls.clientAuthority,
              "PEM authority whose certificates clients must show over TLS before LOGIN, FSD, INSTCMD and the "
              "other commands that take a password")
      .TypeName("FILE");
  line.Option("FOLDER", options.folders, "agents' working folders, e.g. /var/lib/kestra/2602/").Required();
  line.Footer(
      "Serves the units over the UPS network protocol (RFC 9271) to upsc, upsmon and upscmd.\n"
      "SIGHUP reads the users file again. Exit status: 0 stopped by SIGINT or SIGTERM, 1 cannot listen, read\n"
      "the users or names file or the TLS files, 2 wrong command line.");
}

// What is wrong with the TLS options together, or nothing.
std::string TlsFault(const TlsFiles& tls) {
  // True when any one TLS file is named, so a build without TLS refuses even a lone
  // --tls-client-ca before the pairing rules below are reached.
  const bool any = !tls.certificate.empty() || !tls.key.empty() || !tls.clientAuthority.empty();
  if (any && !TlsBuilt()) {
    return "this build has no TLS (the Windows build): --tls-cert, --tls-key and --tls-client-ca cannot be used";
  }
  // The two emptinesses differ exactly when one of certificate and key is named without the other;
  // both empty means no TLS and passes.
  if (tls.certificate.empty() != tls.key.empty()) return "--tls-cert and --tls-key go together";
  // The line above has passed, so an empty certificate here also means no key: a client authority
  // alone is refused.
  if (!tls.clientAuthority.empty() && tls.certificate.empty()) return "--tls-client-ca needs --tls-cert and --tls-key";
  // Empty means the combination is acceptable, including no TLS files at all.
  return "";
}

}  // namespace

std::optional<int> ParseUpsdOptions(const std::vector<std::string>& arguments, UpsdOptions& options,
                                    std::ostream& out, std::ostream& err) {
  command_line::CommandLine line(
      "kestra-upsd", "Serves the units of agents' working folders over the UPS network protocol (TCP 3493).",
      platform::kVersion);
  UpsdOptions parsed;
  std::vector<std::string> listen;
  DescribeOptions(line, parsed, listen);
  // A status means the program should end now (help, version or a wrong line), and it is returned
  // unchanged.
  if (const auto status = line.Parse(arguments, out, err)) return status;
  // The TLS rule spans three options, so it can only be checked after Parse has filled all of
  // them; Refuse's result is returned as Parse's would be.
  if (const std::string fault = TlsFault(parsed.tls); !fault.empty()) return line.Refuse(fault, err);
  // Given tells an explicit --users from the default path, which the field alone cannot; with the
  // flag set, a missing file becomes an error.
  parsed.usersFileGiven = line.Given("--users");
  parsed.namesFileGiven = line.Given("--names");
  // Any --listen replaces the default rather than adding to it.
  if (listen.empty()) listen.emplace_back(kDefaultListen);
  // Dereferenced without a check: each text either passed the --listen check or is kDefaultListen.
  for (const std::string& text : listen) parsed.listen.push_back(*servers::ParseListenAddress(text));
  options = std::move(parsed);
  return std::nullopt;
}

}  // namespace kestra::upsd

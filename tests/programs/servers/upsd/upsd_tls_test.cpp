// STARTTLS: the credentials loader (a file that cannot be
// used is named, the key never shown) and the server on loopback with TLS
// clients of OpenSSL's (Asio's SSL): the reply and the handshake, TLS 1.2 at
// least, one STARTTLS a connection, no plain text sent behind STARTTLS taken
// into the TLS session, and the client authority's certificate before LOGIN.
// The certificates in tests/programs/servers/upsd/tls/ were made once with openssl (an
// authority, a server and a client certificate it signed for 100 years, a
// self-signed "rogue" one, the server key encrypted with "secret").
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <asio/connect.hpp>
#include <asio/read_until.hpp>
#include <asio/ssl.hpp>
#include <asio/streambuf.hpp>
#include <asio/write.hpp>

#include "programs/servers/upsd/upsd_server_fixture.h"
#include "servers/upsd/server.h"

namespace kestra::upsd {
namespace {

std::string Pem(const std::string& name) { return std::string(KESTRA_SOURCE_DIR) + "/tests/programs/servers/upsd/tls/" + name; }

TlsFiles ServerFiles(bool clientAuthority = false) {
  return TlsFiles{Pem("server.crt"), Pem("server.key"), clientAuthority ? Pem("ca.crt") : ""};
}

TEST(UpsdTlsCredentials, AFileThatCannotBeUsedIsNamedAndTheKeyNeverShown) {
  const std::string server = Pem("server.crt");
  const std::string key = Pem("server.key");
  const std::string missing = Pem("nothing-here.pem");
  const struct {
    TlsFiles files;
    std::string error;
  } cases[] = {
      {{missing, key, ""}, "the TLS certificate " + missing + ": No such file or directory"},
      {{server, missing, ""}, "the TLS key " + missing + ": No such file or directory"},
      {{key, key, ""}, "the TLS certificate " + key + ": not a PEM certificate"},
      {{server, server, ""}, "the TLS key " + server + ": not an unencrypted PEM private key"},
      // No pass phrase is asked for on the terminal.
      {{server, Pem("server-encrypted.key"), ""},
       "the TLS key " + Pem("server-encrypted.key") + ": not an unencrypted PEM private key"},
      {{server, Pem("client.key"), ""},
       "the TLS key " + Pem("client.key") + ": does not belong to the certificate " + server},
      {{server, key, missing}, "the TLS client authority " + missing + ": No such file or directory"},
      {{server, key, key}, "the TLS client authority " + key + ": not a PEM certificate"},
  };
  for (const auto& files : cases) {
    std::string error;
    EXPECT_EQ(LoadTlsContext(files.files, error), nullptr);
    EXPECT_EQ(error.substr(0, files.error.size()), files.error);
    EXPECT_EQ(error.find("PRIVATE KEY"), std::string::npos) << error;
    EXPECT_EQ(error.find("MIG"), std::string::npos) << error;  // the start of a key's base64
  }
  std::string error;
  ASSERT_NE(LoadTlsContext(ServerFiles(), error), nullptr) << error;
  EXPECT_FALSE(LoadTlsContext(ServerFiles(), error)->clientCertificateRequired());
  EXPECT_TRUE(LoadTlsContext(ServerFiles(true), error)->clientCertificateRequired());
}

// A client context that trusts the test authority, offers TLS up to
// `maxVersion` (0: the newest) and shows `certificate` (.crt and .key).
asio::ssl::context ClientContext(int maxVersion, const std::string& certificate) {
  asio::ssl::context context(asio::ssl::context::tls_client);
  context.load_verify_file(Pem("ca.crt"));
  context.set_verify_mode(asio::ssl::verify_peer);
  if (maxVersion != 0) {
    // Whatever the system's settings say, the client offers the old versions.
    SSL_CTX_set_security_level(context.native_handle(), 0);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_VERSION);
    SSL_CTX_set_max_proto_version(context.native_handle(), maxVersion);
  }
  if (!certificate.empty()) {
    context.use_certificate_file(Pem(certificate + ".crt"), asio::ssl::context::pem);
    context.use_private_key_file(Pem(certificate + ".key"), asio::ssl::context::pem);
  }
  return context;
}

// A blocking client on a thread of its own, while the test runs the server.
class TlsClient {
 public:
  explicit TlsClient(std::uint16_t port, int maxVersion = 0, const std::string& certificate = "")
      : context_(ClientContext(maxVersion, certificate)), stream_(io_, context_) {
    stream_.next_layer().connect({asio::ip::make_address("127.0.0.1"), port});
  }

  // Sends `lines` in plain text or through TLS; the line that comes back.
  std::string Ask(const std::string& lines) {
    asio::error_code error;
    if (encrypted_) {
      asio::write(stream_, asio::buffer(lines), error);
    } else {
      asio::write(stream_.next_layer(), asio::buffer(lines), error);
    }
    return ReadLine();
  }

  std::string ReadLine() {
    asio::error_code error;
    const std::size_t length = encrypted_ ? asio::read_until(stream_, input_, '\n', error)
                                          : asio::read_until(stream_.next_layer(), input_, '\n', error);
    if (error) return "<" + error.message() + ">";
    std::string line(asio::buffers_begin(input_.data()), asio::buffers_begin(input_.data()) + length);
    input_.consume(length);
    return line;
  }

  // The client's handshake; empty when it succeeds, else why not.
  std::string Handshake() {
    asio::error_code error;
    stream_.handshake(asio::ssl::stream_base::client, error);
    encrypted_ = !error;
    return error ? error.message() : "";
  }

  std::string Version() { return SSL_get_version(stream_.native_handle()); }

 private:
  asio::io_context io_;
  asio::ssl::context context_;
  asio::ssl::stream<asio::ip::tcp::socket> stream_;
  asio::streambuf input_;
  bool encrypted_ = false;
};

// The server, offering TLS when `files` are given.
struct TlsServerFixture : ServerFixture {
  explicit TlsServerFixture(std::optional<TlsFiles> files) {
    if (!files) return;
    std::string error;
    std::unique_ptr<TlsContext> tls = LoadTlsContext(*files, error);
    EXPECT_NE(tls, nullptr) << error;
    server.OfferTls(std::move(tls));
  }

  // Runs `client` on a thread while the server answers; its result.
  template <typename Result>
  Result Run(std::function<Result()> client) {
    std::future<Result> result = std::async(std::launch::async, std::move(client));
    const Clock::time_point end = Clock::now() + std::chrono::seconds(10);
    while (result.wait_for(std::chrono::seconds(0)) != std::future_status::ready && Clock::now() < end) {
      io.run_one_for(std::chrono::milliseconds(10));
    }
    return result.get();
  }
};

using Lines = std::vector<std::string>;

TEST(UpsdTlsServer, StartTlsThenTheSameProtocolInsideTlsOnceAConnection) {
  TlsServerFixture fixture(ServerFiles());
  const Lines replies = fixture.Run<Lines>([&] {
    TlsClient client(fixture.port);
    Lines got{client.Ask("STARTTLS\n"), client.Handshake()};
    got.push_back(client.Version());
    got.push_back(client.Ask("GET VAR Rack ups.status\n"));
    got.push_back(client.Ask("STARTTLS\n"));
    got.push_back(client.Ask("USERNAME primary\nPASSWORD p\nLOGIN Rack\n"));
    got.push_back(client.ReadLine());
    got.push_back(client.ReadLine());
    return got;
  });
  const std::string version = replies.size() > 2 ? replies[2] : "";
  EXPECT_TRUE(version == "TLSv1.3" || version == "TLSv1.2") << version;
  EXPECT_EQ(replies, (Lines{"OK STARTTLS\n", "", version, "VAR Rack ups.status \"OL\"\n", "ERR ALREADY-SSL-MODE\n",
                            "OK\n", "OK\n", "OK\n"}));
}

TEST(UpsdTlsServer, WithoutCredentialsStartTlsIsNotConfigured) {
  TlsServerFixture fixture(std::nullopt);
  const std::string reply = fixture.Run<std::string>([&] { return TlsClient(fixture.port).Ask("STARTTLS\n"); });
  EXPECT_EQ(reply, "ERR FEATURE-NOT-CONFIGURED\n");
}

// A line behind STARTTLS in the same write could only be plain text passed
// off as the TLS session's (standard STARTTLS hygiene): refused, and closed.
TEST(UpsdTlsServer, LinesSentBehindStartTlsAreRefusedAndTheConnectionClosed) {
  TlsServerFixture fixture(ServerFiles());
  const Lines replies = fixture.Run<Lines>([&] {
    TlsClient client(fixture.port);
    return Lines{client.Ask("STARTTLS\nUSERNAME primary\n"), client.ReadLine()};
  });
  EXPECT_EQ(replies, (Lines{"ERR INVALID-ARGUMENT\n", "<End of file>"}));
  EXPECT_EQ(fixture.LogLines("closed: lines sent behind STARTTLS (client 127.0.0.1:"), 1U);
}

TEST(UpsdTlsServer, TlsOlderThan12IsRefusedInTheHandshake) {
  TlsServerFixture fixture(ServerFiles());
  const std::string handshake = fixture.Run<std::string>([&] {
    TlsClient client(fixture.port, TLS1_1_VERSION);
    client.Ask("STARTTLS\n");
    return client.Handshake();
  });
  EXPECT_NE(handshake, "");
  fixture.Run<bool>([&] { return fixture.server.ConnectionCount() == 0; });
  EXPECT_EQ(fixture.LogLines("closed: TLS handshake failed"), 1U);
}

TEST(UpsdTlsServer, AClientAuthorityWantsItsCertificateBeforeLogin) {
  TlsServerFixture fixture(ServerFiles(true));
  const std::string kLogin = "USERNAME primary\nPASSWORD p\nLOGIN Rack\n";
  const auto login = [&](const std::string& certificate) {
    return fixture.Run<Lines>([&] {
      TlsClient client(fixture.port, 0, certificate);
      Lines got{client.Ask("STARTTLS\n"), client.Handshake()};
      if (!got[1].empty()) return got;
      got.push_back(client.Ask(kLogin));
      got.push_back(client.ReadLine());
      got.push_back(client.ReadLine());
      return got;
    });
  };
  EXPECT_EQ(login("client"), (Lines{"OK STARTTLS\n", "", "OK\n", "OK\n", "OK\n"}));
  EXPECT_EQ(login(""), (Lines{"OK STARTTLS\n", "", "OK\n", "OK\n", "ERR ACCESS-DENIED\n"}));
  // An authority nobody trusts: the server ends the handshake, which the
  // client sees at once, or (TLS 1.3) as its first read.
  const Lines rogue = login("rogue");
  EXPECT_TRUE(rogue.size() == 2 || rogue.at(2).starts_with("<")) << rogue.back();
  // The client may see the end before the server has logged it.
  fixture.RunUntil([&] { return fixture.LogLines("closed: TLS handshake failed") > 0; });
  EXPECT_EQ(fixture.LogLines("closed: TLS handshake failed"), 1U);
  const Lines plain = fixture.Run<Lines>([&] {
    TlsClient client(fixture.port);
    return Lines{client.Ask(kLogin), client.ReadLine(), client.ReadLine()};
  });
  EXPECT_EQ(plain, (Lines{"OK\n", "OK\n", "ERR ACCESS-DENIED\n"}));
}

}  // namespace
}  // namespace kestra::upsd

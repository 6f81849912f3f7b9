/*
 * Checks how web configuration files are read: each test gets a fresh temporary folder holding
 * certificates made by a shell script and a copy of every file of web_configs/. ReasonFor reads
 * one of them and strips the folder from the error, so the expected reasons hold whatever the
 * folder is called. The tests check the outcome of each file, the fields of a full configuration,
 * plain HTTP when there is no TLS section, the GnuTLS priority strings, and the check on who may
 * read the file. ParseWebConfig is also driven directly with a file reader that always fails, to
 * show how control bytes are escaped.
 */
#include <gnutls/gnutls.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/fakes.h"
#include "servers/web/tls_credentials.h"
#include "servers/web/web_config.h"

namespace kestra::web {
namespace {

namespace fs = std::filesystem;

// Ends with a slash so file names can be appended directly.
const std::string kSource = std::string(KESTRA_SOURCE_DIR) + "/tests/programs/servers/web/";

// The test certificates and every web configuration of web_configs/ in a
// fresh folder, as the files name them relative to their folder.
class WebConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // std::system returns a wait status, so WIFEXITED and WEXITSTATUS extract the script's exit
    // code. Code 77 skips the test, and GTEST_SKIP in SetUp skips its body too.
    const int status = std::system((kSource + "make_test_certs.sh " + dir.path() + " >/dev/null").c_str());
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "openssl not installed";
    ASSERT_EQ(status, 0);
    for (const auto& file : fs::directory_iterator(kSource + "web_configs")) {
      // The configurations sit beside the certificates, so their relative file names resolve to
      // them. dir.path() ends with a separator.
      fs::copy_file(file.path(), dir.path() + file.path().filename().string());
    }
  }

  // The reason ReadWebConfig gives for `name`, the folder written $DIR/; empty when it reads it.
  std::string ReasonFor(const std::string& name, WebConfig& config) const {
    std::string error;
    if (ReadWebConfig(dir.path() + name, config, error)) return "";
    // rfind with position 0 tests whether the string starts with the prefix: every error must
    // begin with the file's path and ": ".
    EXPECT_EQ(error.rfind(dir.path() + name + ": ", 0), 0u) << error;
    // The 2 is the length of ": ".
    error.erase(0, dir.path().size() + name.size() + 2);
    // dir.path() includes its trailing slash, so "/tmp/x/nowhere.crt" becomes "$DIR/nowhere.crt".
    for (std::size_t at; (at = error.find(dir.path())) != std::string::npos;) error.replace(at, dir.path().size(), "$DIR/");
    return error;
  }

  testing::TempDir dir;
};

TEST_F(WebConfigTest, EachFileIsReadOrRefusedWithItsReason) {
  const struct {
    const char* file;
    const char* reason;
  } kCases[] = {
      {"tls.good.yml", ""},
      {"client_verified.good.yml", ""},
      {"users_without_tls.good.yml", ""},
      {"empty.good.yml", ""},
      {"unknown_key.bad.yml",
       "unknown key 'cert_filse' in tls_server_config (cert_file, key_file, client_auth_type, client_ca_file, "
       "min_version, max_version)"},
      {"unknown_section.bad.yml",
       "unknown key 'tls_config' in the web configuration (tls_server_config, basic_auth_users)"},
      {"cert_missing.bad.yml", "tls_server_config: cert_file missing"},
      {"key_missing.bad.yml", "tls_server_config: key_file missing"},
      {"cert_unreadable.bad.yml", "cert_file $DIR/nowhere.crt: cannot be read: No such file or directory"},
      {"key_of_another.bad.yml", "cert_file and key_file: The certificate and the given key do not match."},
      {"client_ca_without_auth.bad.yml",
       "client_ca_file given without a client_auth_type that asks for client certificates"},
      {"unknown_client_auth.bad.yml",
       "client_auth_type: unknown value 'VerifyClientCert' (NoClientCert, RequestClientCert, RequireAnyClientCert, "
       "VerifyClientCertIfGiven, RequireAndVerifyClientCert)"},
      {"unknown_version.bad.yml", "min_version: unknown value 'TLS14' (TLS10, TLS11, TLS12, TLS13)"},
      {"password_not_hashed.bad.yml",
       "basic_auth_users: the password of 'scraper' is not a bcrypt hash ($2y$10$... as htpasswd -nbBC 10 writes)"},
      {"not_yaml.bad.yml", "line 3: end of sequence flow not found"},
      {"verify_without_client_ca.refused.yml",
       "client_auth_type VerifyClientCertIfGiven needs client_ca_file, the authority that signs the client "
       "certificates"},
      {"client_ca_without_certificate.refused.yml", "client_ca_file: no certificate in it"},
      {"cipher_suites.refused.yml", "cipher_suites: not supported by kestra-web"},
      {"min_above_max.refused.yml", "min_version TLS13 is above max_version TLS12"},
  };
  std::size_t files = 0;
  // Only .yml files are counted. The test fails if a file was added without a case here, or a case
  // was kept for a file that is gone.
  for (const auto& file : fs::directory_iterator(kSource + "web_configs")) files += file.path().extension() == ".yml";
  EXPECT_EQ(files, std::size(kCases)) << "every file of web_configs/ has its case here";
  for (const auto& [file, reason] : kCases) {
    WebConfig config;
    EXPECT_EQ(ReasonFor(file, config), reason) << file;
  }
}

TEST_F(WebConfigTest, AFullConfigurationGivesItsFilesVersionsAndUsers) {
  WebConfig config;
  ASSERT_EQ(ReasonFor("client_verified.good.yml", config), "");
  ASSERT_TRUE(config.tls);
  EXPECT_EQ(config.tls->certPem, testing::ReadFile(dir.path() + "server.crt"));
  EXPECT_EQ(config.tls->keyPem, testing::ReadFile(dir.path() + "server.key"));
  EXPECT_EQ(config.tls->clientCaPem, testing::ReadFile(dir.path() + "ca.crt"));
  EXPECT_EQ(config.tls->clientAuth, ClientAuth::kRequireAndVerify);
  EXPECT_EQ(config.tls->minVersion, TlsVersion::kTls13);
  EXPECT_EQ(config.tls->maxVersion, TlsVersion::kTls13);
  const std::map<std::string, std::string> users = {
      {"scraper", "$2y$04$y3AAxN91HZ/k1ZlyI1cEc.IGSL.wjMcO6Bg3f4g2LpMi3hrdDNOou"},
      {"alice", "$2y$04$X2SAblWxg3ole2tlnoGlSubAADlqcPeiQ1boSGfHu/O5HwwRJs8a."}};
  // The hashes are kept as written, and every user of the file is compared.
  EXPECT_EQ(config.users, users);
}

TEST_F(WebConfigTest, WithoutCertificateOrClientAuthTheServerStaysPlainHttp) {
  for (const char* file : {"users_without_tls.good.yml", "empty.good.yml"}) {
    WebConfig config;
    ASSERT_EQ(ReasonFor(file, config), "") << file;
    // Neither file has a tls_server_config section, so tls stays empty even when users are given.
    EXPECT_FALSE(config.tls) << file;
  }
}

TEST_F(WebConfigTest, TheDefaultVersionsAreTls12And13) {
  WebConfig config;
  ASSERT_EQ(ReasonFor("tls.good.yml", config), "");
  ASSERT_TRUE(config.tls);
  EXPECT_EQ(config.tls->clientAuth, ClientAuth::kNone);
  // tls.good.yml sets no versions, so the defaults apply: minimum TLS 1.2 and maximum TLS 1.3.
  EXPECT_EQ(TlsPriorities(*config.tls), "NORMAL:-VERS-ALL:+VERS-TLS1.2:+VERS-TLS1.3");
}

TEST_F(WebConfigTest, AbsolutePathsAndAMissingFileNameTheirFile) {
  testing::WriteFile(dir.path() + "absolute.yml", "tls_server_config:\n  cert_file: " + dir.path() +
                                                      "server.crt\n  key_file: " + dir.path() + "server.key\n");
  WebConfig config;
  EXPECT_EQ(ReasonFor("absolute.yml", config), "");
  // The error for a missing file also starts with its path, which ReasonFor strips.
  EXPECT_EQ(ReasonFor("missing.yml", config), "cannot be read: No such file or directory");
}

TEST_F(WebConfigTest, AFileEveryUserCanReadIsToldApart) {
  const std::string path = dir.path() + "tls.good.yml";
  // The permissions are set exactly (owner read and write, group read), replacing the file's own,
  // so the result does not depend on the umask.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_FALSE(ReadableByOthers(path));
  fs::permissions(path, fs::perms::others_read, fs::perm_options::add);
  EXPECT_TRUE(ReadableByOthers(path));
}

// A fault that quotes the file's bytes shows its control bytes escaped, on
// one line, whether the parser of YAML or kestra-web's rules quote them.
TEST(ParseWebConfig, AFaultShowsTheFilesControlBytesEscaped) {
  const struct {
    std::string text;
    const char* reason;
  } kCases[] = {
      {std::string("basic_auth_users:\n  a: \"\\\0\"\n", 28), "line 2: unknown escape character: \\x00"},
      {"\"\\e[2J\\nkey\": 1\n", "unknown key '\\x1B[2J\\x0Akey' in the web configuration (tls_server_config, basic_auth_users)"},
      {"tls_server_config:\n  cert_file: \"a\\rb\"\n  key_file: k\n", "cert_file /etc/kestra/a\\x0Db: cannot be read"},
  };
  // The reader fails for every path with "path: cannot be read", so the third case shows the name
  // joined to the base folder.
  const FileReader nothing = [](const std::string& path, std::string&, std::string& error) {
    error = path + ": cannot be read";
    return false;
  };
  for (const auto& [text, reason] : kCases) {
    WebConfig config;
    std::string error;
    EXPECT_FALSE(ParseWebConfig(text, "/etc/kestra/", nothing, config, error)) << text;
    EXPECT_EQ(error, reason);
  }
}

TEST(TlsPriorities, EachVersionRangeIsAPriorityStringGnuTlsAccepts) {
  TlsServerConfig config;
  // Only minVersion changes, so maxVersion keeps its default while each minimum's string is
  // checked. gnutls_priority_deinit frees each parsed set.
  for (const TlsVersion version : {TlsVersion::kTls10, TlsVersion::kTls11, TlsVersion::kTls12, TlsVersion::kTls13}) {
    config.minVersion = version;
    gnutls_priority_t priorities = nullptr;
    const char* error = nullptr;
    EXPECT_EQ(gnutls_priority_init(&priorities, TlsPriorities(config).c_str(), &error), GNUTLS_E_SUCCESS)
        << TlsPriorities(config);
    gnutls_priority_deinit(priorities);
  }
  config.minVersion = TlsVersion::kTls11;
  config.maxVersion = TlsVersion::kTls12;
  // An explicit range lists just its own versions after removing all the others.
  EXPECT_EQ(TlsPriorities(config), "NORMAL:-VERS-ALL:+VERS-TLS1.1:+VERS-TLS1.2");
}

}  // namespace
}  // namespace kestra::web

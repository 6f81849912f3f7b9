// TLS by Asio's SSL over OpenSSL.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include <asio/ssl.hpp>
#include <asio/write.hpp>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "servers/upsd/tls.h"

namespace kestra::upsd {
namespace {

// A file's bytes, or the reason it cannot be read.
bool ReadFile(const std::string& path, std::string& bytes, std::string& why) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.is_open() || in.bad()) {
    why = errno != 0 ? std::strerror(errno) : "cannot be read";
    return false;
  }
  return true;
}

class OpensslContext final : public TlsContext {
 public:
  explicit OpensslContext(bool clientCertificateRequired)
      : context(asio::ssl::context::tls_server), required(clientCertificateRequired) {}
  bool clientCertificateRequired() const override { return required; }

  asio::ssl::context context;
  bool required;
};

// Reads one file and hands its text to `use`, which gives what is wrong with
// it or nothing; `error` then names the file ("the TLS key /etc/kestra/upsd.key:
// Permission denied"). The text is wiped from memory afterwards, as it may be
// the key.
bool UseFile(const char* what, const std::string& path, const std::function<std::string(const std::string&)>& use,
             std::string& error) {
  std::string text;
  std::string why;
  if (ReadFile(path, text, why)) why = use(text);
  OPENSSL_cleanse(text.data(), text.size());
  if (why.empty()) return true;
  error = std::string("the TLS ") + what + " " + path + ": " + why;
  return false;
}

bool UseFiles(const TlsFiles& files, asio::ssl::context& context, std::string& error) {
  asio::error_code code;
  const auto certificate = [&](const std::string& pem) {
    context.use_certificate_chain(asio::buffer(pem), code);
    return code ? "not a PEM certificate: " + code.message() : "";
  };
  const auto key = [&](const std::string& pem) -> std::string {
    context.use_private_key(asio::buffer(pem), asio::ssl::context::pem, code);
    if (!code) return "";
    if (ERR_GET_REASON(static_cast<unsigned long>(code.value())) == X509_R_KEY_VALUES_MISMATCH) {
      return "does not belong to the certificate " + files.certificate;
    }
    return "not an unencrypted PEM private key";
  };
  const auto authority = [&](const std::string& pem) -> std::string {
    context.add_certificate_authority(asio::buffer(pem), code);
    STACK_OF(X509_NAME)* names = code ? nullptr : SSL_load_client_CA_file(files.clientAuthority.c_str());
    if (names == nullptr) return "not a PEM certificate";
    // Named in the handshake, so that a client picks a certificate it signed.
    SSL_CTX_set_client_CA_list(context.native_handle(), names);
    return "";
  };
  // No pass phrase is ever asked on the terminal: an encrypted key fails.
  context.set_password_callback([](std::size_t, asio::ssl::context::password_purpose) { return std::string(); });
  if (!UseFile("certificate", files.certificate, certificate, error) || !UseFile("key", files.key, key, error)) {
    return false;
  }
  if (files.clientAuthority.empty()) return true;
  if (!UseFile("client authority", files.clientAuthority, authority, error)) return false;
  // A certificate is asked for, and one the authority did not sign ends the
  // handshake; a client that shows none is refused when it logs in.
  context.set_verify_mode(asio::ssl::verify_peer);
  return true;
}

class OpensslLayer final : public TlsLayer {
 public:
  OpensslLayer(asio::ip::tcp::socket socket, asio::ssl::context& context) : stream_(std::move(socket), context) {}

  void Handshake(std::function<void(const asio::error_code&)> done) override {
    stream_.async_handshake(asio::ssl::stream_base::server, std::move(done));
  }
  void ReadSome(asio::mutable_buffer into, Done done) override { stream_.async_read_some(into, std::move(done)); }
  void Write(asio::const_buffer bytes, Done done) override { asio::async_write(stream_, bytes, std::move(done)); }
  bool peerCertified() const override {
    SSL* ssl = const_cast<OpensslLayer*>(this)->stream_.native_handle();
    return SSL_get0_peer_certificate(ssl) != nullptr && SSL_get_verify_result(ssl) == X509_V_OK;
  }
  asio::ip::tcp::socket& socket() override { return stream_.next_layer(); }

 private:
  asio::ssl::stream<asio::ip::tcp::socket> stream_;
};

}  // namespace

bool TlsBuilt() { return true; }

std::unique_ptr<TlsContext> LoadTlsContext(const TlsFiles& files, std::string& error) {
  auto tls = std::make_unique<OpensslContext>(!files.clientAuthority.empty());
  SSL_CTX* context = tls->context.native_handle();
  SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
  tls->context.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_compression |
                           asio::ssl::context::single_dh_use);
  if (!UseFiles(files, tls->context, error)) return nullptr;
  return tls;
}

std::unique_ptr<TlsLayer> MakeTlsLayer(asio::ip::tcp::socket socket, TlsContext& context) {
  return std::make_unique<OpensslLayer>(std::move(socket), static_cast<OpensslContext&>(context).context);
}

}  // namespace kestra::upsd

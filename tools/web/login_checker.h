// Decides the logins of kestra-web's requests without holding up its event
// loop: bcrypt runs on a thread of its own, one check at a time with a few
// waiting at most, so a flood of wrong passwords costs one core and stalls no
// other client. A verified login is remembered, as a digest of user, password
// and hash as the exporters do, so that a scraper's next requests cost a lookup.
#pragma once

#include <array>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "web/basic_auth.h"
#include "web/http_exchange.h"

namespace kestra::web {

// The reply to a request without a valid login (401, RFC 7617).
HttpResponse LoginRequired();
// The reply while too many logins wait for their check (503).
HttpResponse LoginsBusy();

class LoginChecker {
 public:
  enum class Verdict { kAllowed, kRefused, kPending, kBusy };
  using Done = std::function<void(bool allowed)>;

  // Checks waiting for the thread at most, and verified logins remembered.
  static constexpr std::size_t kMaxWaiting = 8;
  static constexpr std::size_t kMaxRemembered = 64;

  // `users`: user -> bcrypt hash.
  explicit LoginChecker(std::map<std::string, std::string> users);
  ~LoginChecker() { Stop(); }
  LoginChecker(const LoginChecker&) = delete;
  LoginChecker& operator=(const LoginChecker&) = delete;

  // The verdict on a request's Authorization header value (empty when none).
  // kPending: the checker's thread calls `done` with the verdict once known.
  // kBusy: kMaxWaiting checks wait already; try again later.
  Verdict Check(std::string_view authorization, Done done);

  // Ends the thread once its current check is over: the checks still waiting
  // are answered refused, at once, and later ones are refused without a check.
  void Stop();

 private:
  using Digest = std::array<unsigned char, 32>;
  struct Job {
    Credentials credentials;
    std::string hash;
    bool knownUser;
    Digest digest;
    Done done;
  };

  void Work();
  void Remember(const Digest& digest);

  const std::map<std::string, std::string> users_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> waiting_;
  std::deque<Digest> remembered_;  // oldest first
  bool stopping_ = false;
  std::thread worker_;  // last: starts once the rest is ready
};

}  // namespace kestra::web

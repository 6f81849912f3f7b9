// Decides the logins of kestra-web's requests without holding up its event
// loop: bcrypt runs on a thread of its own, one check at a time with a few
// waiting at most, so a flood of wrong passwords costs one core and stalls no
// other client. The waiting places are shared fairly by client address, so
// that one address's flood cannot keep another's login out. A verified login
// is remembered, as a digest of user, password and hash as the exporters do,
// so that a scraper's next requests cost a lookup.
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

#include "servers/web/basic_auth.h"
#include "servers/web/fair_queue.h"
#include "servers/web/http_exchange.h"

namespace kestra::web {

// The reply to a request without a valid login (401, RFC 7617).
HttpResponse LoginRequired();
// The reply while too many logins wait for their check (503).
HttpResponse LoginsBusy();

// The hash that an unknown user's password is checked against: one nobody's
// password matches, at the highest cost of `users` (user -> bcrypt hash), so
// that an unknown user's check takes as long as a known one's and timing does
// not tell which users exist.
std::string HashForUnknownUsers(const std::map<std::string, std::string>& users);

class LoginChecker {
 public:
  enum class Verdict { kAllowed, kRefused, kPending, kBusy };
  // With the verdict of a pending check: kAllowed, kRefused, or kBusy when
  // another client took its place.
  using Done = std::function<void(Verdict)>;
  using PasswordCheck = std::function<bool(const std::string& password, const std::string& hash)>;

  // Checks waiting for the thread at most, and verified logins remembered.
  static constexpr std::size_t kMaxWaiting = 8;
  static constexpr std::size_t kMaxRemembered = 64;

  // `users`: user -> bcrypt hash; `check` decides a password on the
  // checker's thread.
  explicit LoginChecker(std::map<std::string, std::string> users, PasswordCheck check = PasswordMatches);
  ~LoginChecker() { Stop(); }
  LoginChecker(const LoginChecker&) = delete;
  LoginChecker& operator=(const LoginChecker&) = delete;

  // The verdict on a request's Authorization header value (empty when none)
  // from `client` (its address, or the network it stands for).
  // kPending: `done` comes with the verdict once known, from the checker's
  // thread, or from a later Check whose client took this one's place.
  // kBusy: kMaxWaiting checks wait already, none of a client that holds more
  // places than this one; try again later.
  Verdict Check(const std::string& client, std::string_view authorization, Done done);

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
  const std::string unknownUsersHash_;
  const PasswordCheck check_;
  std::mutex mutex_;
  std::condition_variable wake_;
  FairQueue<Job> waiting_{kMaxWaiting};
  std::deque<Digest> remembered_;  // oldest first
  bool stopping_ = false;
  std::thread worker_;  // last: starts once the rest is ready
};

}  // namespace kestra::web

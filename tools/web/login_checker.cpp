#include "web/login_checker.h"

#include <gnutls/crypto.h>

#include <algorithm>

namespace kestra::web {
namespace {

// The bcrypt hash of a password nobody has: an unknown user's check costs the
// same time as a known one's (at the usual cost of 10), so timing does not
// tell which users exist.
constexpr const char* kNobodysHash = "$2y$10$UfuCUFrGMrt6RYGYctKqSOee.jQFUDSuhG/jXSaIMZd/HH93KPVWq";

}  // namespace

LoginChecker::LoginChecker(std::map<std::string, std::string> users)
    : users_(std::move(users)), worker_([this] { Work(); }) {}

HttpResponse LoginRequired() {
  return {401, {{"WWW-Authenticate", kBasicChallenge}, {"Content-Type", "text/plain; charset=utf-8"}}, "Unauthorized\n"};
}

HttpResponse LoginsBusy() {
  return {503, {{"Retry-After", "1"}, {"Content-Type", "text/plain; charset=utf-8"}}, "Logins are being checked: try again\n"};
}

void LoginChecker::Stop() {
  {
    const std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  worker_.join();
  std::deque<Job> left;
  {
    const std::lock_guard lock(mutex_);
    left.swap(waiting_);
  }
  for (Job& job : left) job.done(false);  // outside the lock: `done` may take the caller's own
}

LoginChecker::Verdict LoginChecker::Check(std::string_view authorization, Done done) {
  std::optional<Credentials> credentials = ParseBasicAuthorization(authorization);
  if (!credentials) return Verdict::kRefused;
  const auto user = users_.find(credentials->user);
  const bool knownUser = user != users_.end();
  Job job{std::move(*credentials), knownUser ? user->second : kNobodysHash, knownUser, {}, std::move(done)};
  // Lengths first, so that no two different triples give the same bytes.
  std::string material;
  for (const std::string* part : {&job.credentials.user, &job.hash, &job.credentials.password}) {
    material += std::to_string(part->size()) + ':' + *part;
  }
  gnutls_hash_fast(GNUTLS_DIG_SHA256, material.data(), material.size(), job.digest.data());
  std::fill(material.begin(), material.end(), '\0');

  const std::lock_guard lock(mutex_);
  if (std::find(remembered_.begin(), remembered_.end(), job.digest) != remembered_.end()) return Verdict::kAllowed;
  if (stopping_) return Verdict::kRefused;
  if (waiting_.size() >= kMaxWaiting) return Verdict::kBusy;
  waiting_.push_back(std::move(job));
  wake_.notify_one();
  return Verdict::kPending;
}

void LoginChecker::Work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
    if (stopping_) return;
    Job job = std::move(waiting_.front());
    waiting_.pop_front();
    lock.unlock();
    const bool allowed = PasswordMatches(job.credentials.password, job.hash) && job.knownUser;
    if (allowed) Remember(job.digest);
    job.done(allowed);
  }
}

void LoginChecker::Remember(const Digest& digest) {
  const std::lock_guard lock(mutex_);
  if (std::find(remembered_.begin(), remembered_.end(), digest) != remembered_.end()) return;
  if (remembered_.size() == kMaxRemembered) remembered_.pop_front();
  remembered_.push_back(digest);
}

}  // namespace kestra::web

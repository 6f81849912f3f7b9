#include "servers/web/login_checker.h"

#include <gnutls/crypto.h>

#include <algorithm>
#include <optional>

namespace kestra::web {
namespace {

// The bcrypt hash of a password nobody has, at the usual cost of 10. Its
// salt and hash stay whatever the cost: bcrypt's work depends on the cost
// alone, and the result never matches.
constexpr std::string_view kNobodysHash = "$2y$10$UfuCUFrGMrt6RYGYctKqSOee.jQFUDSuhG/jXSaIMZd/HH93KPVWq";
// "$2y$10$": the variant and the cost, the part a user's hash sets.
constexpr std::size_t kCostPrefixLength = 7;

}  // namespace

std::string HashForUnknownUsers(const std::map<std::string, std::string>& users) {
  const std::string* costliest = nullptr;
  for (const auto& [user, hash] : users) {
    if (BcryptCost(hash) > (costliest ? BcryptCost(*costliest) : 0)) costliest = &hash;
  }
  if (!costliest) return std::string(kNobodysHash);
  return costliest->substr(0, kCostPrefixLength) + std::string(kNobodysHash.substr(kCostPrefixLength));
}

LoginChecker::LoginChecker(std::map<std::string, std::string> users, PasswordCheck check)
    : users_(std::move(users)),
      unknownUsersHash_(HashForUnknownUsers(users_)),
      check_(check),
      worker_([this] { Work(); }) {}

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
    left = waiting_.TakeAll();
  }
  for (Job& job : left) job.done(Verdict::kRefused);  // outside the lock: `done` may take the caller's own
}

LoginChecker::Verdict LoginChecker::Check(const std::string& client, std::string_view authorization, Done done) {
  std::optional<Credentials> credentials = ParseBasicAuthorization(authorization);
  if (!credentials) return Verdict::kRefused;
  const auto user = users_.find(credentials->user);
  const bool knownUser = user != users_.end();
  Job job{std::move(*credentials), knownUser ? user->second : unknownUsersHash_, knownUser, {}, std::move(done)};
  // Lengths first, so that no two different triples give the same bytes.
  std::string material;
  for (const std::string* part : {&job.credentials.user, &job.hash, &job.credentials.password}) {
    material += std::to_string(part->size()) + ':' + *part;
  }
  gnutls_hash_fast(GNUTLS_DIG_SHA256, material.data(), material.size(), job.digest.data());
  std::fill(material.begin(), material.end(), '\0');

  std::optional<Job> displaced;
  {
    const std::lock_guard lock(mutex_);
    if (std::find(remembered_.begin(), remembered_.end(), job.digest) != remembered_.end()) return Verdict::kAllowed;
    if (stopping_) return Verdict::kRefused;
    if (!waiting_.Push(client, std::move(job), displaced)) return Verdict::kBusy;
  }
  wake_.notify_one();
  if (displaced) displaced->done(Verdict::kBusy);  // outside the lock, as Stop answers
  return Verdict::kPending;
}

void LoginChecker::Work() {
  for (;;) {
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopping_ || waiting_.size() != 0; });
    if (stopping_) return;
    Job job = std::move(*waiting_.Pop());
    lock.unlock();
    const bool allowed = check_(job.credentials.password, job.hash) && job.knownUser;
    if (allowed) Remember(job.digest);
    job.done(allowed ? Verdict::kAllowed : Verdict::kRefused);
  }
}

void LoginChecker::Remember(const Digest& digest) {
  const std::lock_guard lock(mutex_);
  if (std::find(remembered_.begin(), remembered_.end(), digest) != remembered_.end()) return;
  if (remembered_.size() == kMaxRemembered) remembered_.pop_front();
  remembered_.push_back(digest);
}

}  // namespace kestra::web

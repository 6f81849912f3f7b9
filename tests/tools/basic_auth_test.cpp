/*
 * Tests the Basic authorization parser, the hash check, and LoginChecker, which answers a check
 * either at once or later through a callback on its own thread. Allowed turns either kind of
 * answer into a bool by waiting on a promise. HeldChecker parks that thread inside a callback. The
 * flood test can then queue kMaxWaiting checks, see one more turned away as busy, and see a login
 * verified earlier still pass without the thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

#include "web/basic_auth.h"
#include "web/login_checker.h"

namespace kestra::web {
namespace {

// htpasswd -nbBC 4 scraper 'correct horse': cost 4 keeps the tests quick.
constexpr const char* kScraperHash = "$2y$04$y3AAxN91HZ/k1ZlyI1cEc.IGSL.wjMcO6Bg3f4g2LpMi3hrdDNOou";
constexpr const char* kRightLogin = "Basic c2NyYXBlcjpjb3JyZWN0IGhvcnNl";  // scraper:correct horse
constexpr const char* kWrongPassword = "Basic c2NyYXBlcjp3cm9uZw==";      // scraper:wrong
// "scraper" is the only user the checkers know.
const std::map<std::string, std::string> kUsers = {{"scraper", kScraperHash}};

TEST(ParseBasicAuthorization, UserAndPasswordOfEachHeader) {
  const struct {
    const char* header;
    std::optional<Credentials> expected;
  } kCases[] = {
      {kRightLogin, Credentials{"scraper", "correct horse"}},
      {"basic   c2NyYXBlcjpjb3JyZWN0IGhvcnNl", Credentials{"scraper", "correct horse"}},  // any case, spaces
      {"Basic YTpiOmM=", Credentials{"a", "b:c"}},                                       // the first ':' splits
      {"Basic dXNlcjo=", Credentials{"user", ""}},
      {"Basic YWI6", Credentials{"ab", ""}},
      {"Basic bm9jb2xvbg==", std::nullopt},  // "nocolon"
      {"Bearer c2NyYXBlcjpjb3JyZWN0IGhvcnNl", std::nullopt},
      {"Basic YTpiOmM", std::nullopt},    // not whole groups of four
      {"Basic YTp=iOmM", std::nullopt},   // '=' inside
      {"Basic YTpiOm!=", std::nullopt},   // outside the alphabet
      {"Basic ", std::nullopt},
      {"", std::nullopt},
  };
  // Each header is streamed into its failure messages, so a failing case names itself.
  for (const auto& [header, expected] : kCases) {
    const std::optional<Credentials> parsed = ParseBasicAuthorization(header);
    // An ASSERT here stops the case before the expected value is dereferenced when only one side
    // has a value.
    ASSERT_EQ(parsed.has_value(), expected.has_value()) << header;
    if (!parsed) continue;
    EXPECT_EQ(parsed->user, expected->user) << header;
    EXPECT_EQ(parsed->password, expected->password) << header;
  }
}

TEST(PasswordMatches, OnlyThePasswordOfTheHash) {
  EXPECT_TRUE(PasswordMatches("correct horse", kScraperHash));
  EXPECT_FALSE(PasswordMatches("correct horsE", kScraperHash));
  EXPECT_FALSE(PasswordMatches("", kScraperHash));
  // The length of 18 keeps the NUL and the bytes after it inside the password, so a comparison
  // that stopped at the NUL would match.
  EXPECT_FALSE(PasswordMatches(std::string("correct horse\0more", 18), kScraperHash));
  // A hash in the wrong form must give false, not a match.
  EXPECT_FALSE(PasswordMatches("correct horse", "$2y$04$short"));
}

// The verdict of a check, waiting for the checker's thread when it is pending.
bool Allowed(LoginChecker& checker, const std::string& header) {
  std::promise<bool> verdict;
  // Only kPending waits on the future. Every other verdict is read straight from Check's return
  // value.
  switch (checker.Check(header, [&verdict](bool allowed) { verdict.set_value(allowed); })) {
    case LoginChecker::Verdict::kAllowed: return true;
    case LoginChecker::Verdict::kPending: return verdict.get_future().get();
    default: return false;
  }
}

TEST(LoginChecker, OnlyTheRightPasswordOfAKnownUserIsAllowed) {
  LoginChecker checker(kUsers);
  EXPECT_TRUE(Allowed(checker, kRightLogin));
  EXPECT_FALSE(Allowed(checker, kWrongPassword));
  EXPECT_FALSE(Allowed(checker, "Basic bm9ib2R5OmNvcnJlY3QgaG9yc2U="));  // nobody:correct horse
  // A header that fails to parse is refused at once, so no callback is passed.
  EXPECT_EQ(checker.Check("", nullptr), LoginChecker::Verdict::kRefused);
  EXPECT_EQ(checker.Check("Bearer token", nullptr), LoginChecker::Verdict::kRefused);
}

TEST(LoginChecker, AVerifiedLoginIsAllowedAtOnceNextTimeAndAWrongOneIsCheckedAgain) {
  LoginChecker checker(kUsers);
  // The first check of a right login goes to the thread. Once Allowed has waited for it, the same
  // header is allowed at once with no callback.
  EXPECT_EQ(checker.Check(kRightLogin, [](bool) {}), LoginChecker::Verdict::kPending);
  EXPECT_TRUE(Allowed(checker, kRightLogin));
  EXPECT_EQ(checker.Check(kRightLogin, nullptr), LoginChecker::Verdict::kAllowed);
  EXPECT_FALSE(Allowed(checker, kWrongPassword));
  // A refused login is not remembered, so checking it again is pending again.
  EXPECT_EQ(checker.Check(kWrongPassword, [](bool) {}), LoginChecker::Verdict::kPending);
}

// The checker's thread held inside a verdict until the test lets it go.
class HeldChecker {
 public:
  explicit HeldChecker(LoginChecker& checker) {
    // A wrong password is never answered from memory, so this check must reach the thread and
    // occupy it.
    EXPECT_EQ(checker.Check(kWrongPassword,
                            [this](bool) {
                              std::unique_lock lock(mutex_);
                              held_ = true;
                              changed_.notify_all();
                              // The thread stays here until the destructor sets released_, so
                              // every later check has to queue.
                              changed_.wait(lock, [this] { return released_; });
                              left_ = true;
                              changed_.notify_all();
                            }),
              LoginChecker::Verdict::kPending);
    std::unique_lock lock(mutex_);
    // The constructor returns only once the thread is inside the callback.
    changed_.wait(lock, [this] { return held_; });
  }
  // Returns once the thread has left the verdict, and so this object.
  ~HeldChecker() {
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
    // Waiting for left_ keeps the members alive until the callback, which captures this, has
    // stopped touching them.
    changed_.wait(lock, [this] { return left_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool released_ = false;
  bool left_ = false;
};

TEST(LoginChecker, AFloodOfWrongPasswordsIsBoundedAndARememberedLoginStillPasses) {
  LoginChecker checker(kUsers);
  ASSERT_TRUE(Allowed(checker, kRightLogin));
  std::atomic<std::size_t> refused = 0;
  std::promise<void> allAnswered;
  {
    const HeldChecker held(checker);
    // With the thread held, each of the kMaxWaiting wrong checks is queued as pending.
    for (std::size_t waiting = 0; waiting < LoginChecker::kMaxWaiting; ++waiting) {
      EXPECT_EQ(checker.Check(kWrongPassword,
                              [&](bool allowed) {
                                // The answer that brings the count to kMaxWaiting fulfils the
                                // promise, and it does so once.
                                if (!allowed && ++refused == LoginChecker::kMaxWaiting) allAnswered.set_value();
                              }),
                LoginChecker::Verdict::kPending);
    }
    // The queue is full, so one more check is turned away as busy rather than queued.
    EXPECT_EQ(checker.Check(kWrongPassword, nullptr), LoginChecker::Verdict::kBusy);
    // A remembered login needs no thread, so it passes even while the queue is full.
    EXPECT_EQ(checker.Check(kRightLogin, nullptr), LoginChecker::Verdict::kAllowed);
  }
  // The waiting checks are each answered, refused, once the thread is free again.
  allAnswered.get_future().get();
  EXPECT_EQ(refused, LoginChecker::kMaxWaiting);
  // After the flood, a wrong password is still checked and refused.
  EXPECT_FALSE(Allowed(checker, kWrongPassword));
}

}  // namespace
}  // namespace kestra::web

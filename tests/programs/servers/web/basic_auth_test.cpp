#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "servers/web/basic_auth.h"
#include "servers/web/login_checker.h"

namespace kestra::web {
namespace {

// htpasswd -nbBC 4 scraper 'correct horse': cost 4 keeps the tests quick.
constexpr const char* kScraperHash = "$2y$04$y3AAxN91HZ/k1ZlyI1cEc.IGSL.wjMcO6Bg3f4g2LpMi3hrdDNOou";
constexpr const char* kRightLogin = "Basic c2NyYXBlcjpjb3JyZWN0IGhvcnNl";  // scraper:correct horse
constexpr const char* kWrongPassword = "Basic c2NyYXBlcjp3cm9uZw==";      // scraper:wrong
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
  for (const auto& [header, expected] : kCases) {
    const std::optional<Credentials> parsed = ParseBasicAuthorization(header);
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
  EXPECT_FALSE(PasswordMatches(std::string("correct horse\0more", 18), kScraperHash));
  EXPECT_FALSE(PasswordMatches("correct horse", "$2y$04$short"));
}

using Verdict = LoginChecker::Verdict;
constexpr const char* kClient = "192.0.2.1";

// The verdict of a check, waiting for the checker's thread when it is pending.
Verdict VerdictOf(LoginChecker& checker, const std::string& header, const std::string& client = kClient) {
  std::promise<Verdict> given;
  const Verdict verdict = checker.Check(client, header, [&given](Verdict done) { given.set_value(done); });
  return verdict == Verdict::kPending ? given.get_future().get() : verdict;
}

bool Allowed(LoginChecker& checker, const std::string& header) {
  return VerdictOf(checker, header) == Verdict::kAllowed;
}

TEST(LoginChecker, OnlyTheRightPasswordOfAKnownUserIsAllowed) {
  LoginChecker checker(kUsers);
  EXPECT_TRUE(Allowed(checker, kRightLogin));
  EXPECT_FALSE(Allowed(checker, kWrongPassword));
  EXPECT_FALSE(Allowed(checker, "Basic bm9ib2R5OmNvcnJlY3QgaG9yc2U="));  // nobody:correct horse
  EXPECT_EQ(checker.Check(kClient, "", nullptr), Verdict::kRefused);
  EXPECT_EQ(checker.Check(kClient, "Bearer token", nullptr), Verdict::kRefused);
}

TEST(LoginChecker, AVerifiedLoginIsAllowedAtOnceNextTimeAndAWrongOneIsCheckedAgain) {
  LoginChecker checker(kUsers);
  EXPECT_EQ(checker.Check(kClient, kRightLogin, [](Verdict) {}), Verdict::kPending);
  EXPECT_TRUE(Allowed(checker, kRightLogin));
  EXPECT_EQ(checker.Check(kClient, kRightLogin, nullptr), Verdict::kAllowed);
  EXPECT_FALSE(Allowed(checker, kWrongPassword));
  EXPECT_EQ(checker.Check(kClient, kWrongPassword, [](Verdict) {}), Verdict::kPending);
}

// The checker's thread held inside a verdict until the test lets it go.
class HeldChecker {
 public:
  explicit HeldChecker(LoginChecker& checker) {
    EXPECT_EQ(checker.Check("198.51.100.1", kWrongPassword,
                            [this](Verdict) {
                              std::unique_lock lock(mutex_);
                              held_ = true;
                              changed_.notify_all();
                              changed_.wait(lock, [this] { return released_; });
                              left_ = true;
                              changed_.notify_all();
                            }),
              Verdict::kPending);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  // Returns once the thread has left the verdict, and so this object.
  ~HeldChecker() {
    std::unique_lock lock(mutex_);
    released_ = true;
    changed_.notify_all();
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
    for (std::size_t waiting = 0; waiting < LoginChecker::kMaxWaiting; ++waiting) {
      EXPECT_EQ(checker.Check(kClient, kWrongPassword,
                              [&](Verdict verdict) {
                                if (verdict == Verdict::kRefused && ++refused == LoginChecker::kMaxWaiting) {
                                  allAnswered.set_value();
                                }
                              }),
                Verdict::kPending);
    }
    EXPECT_EQ(checker.Check(kClient, kWrongPassword, nullptr), Verdict::kBusy);
    EXPECT_EQ(checker.Check(kClient, kRightLogin, nullptr), Verdict::kAllowed);
  }
  // The waiting checks are each answered, refused, once the thread is free again.
  allAnswered.get_future().get();
  EXPECT_EQ(refused, LoginChecker::kMaxWaiting);
  EXPECT_FALSE(Allowed(checker, kWrongPassword));
}

// One address's steady stream of wrong passwords keeps every waiting place;
// a second address's login takes the newest of them (that request answered
// busy at once) and is checked next but one, in turn with the flood.
TEST(LoginChecker, AFloodFromOneAddressCannotKeepAnotherAddresssLoginOut) {
  constexpr const char* kFlooder = "192.0.2.66";
  std::mutex mutex;
  std::vector<std::string> answers;  // in the order given
  std::promise<void> allAnswered;
  const auto record = [&](const std::string& who) {
    return [&, who](Verdict verdict) {
      const std::lock_guard lock(mutex);
      answers.push_back(who + (verdict == Verdict::kAllowed ? " allowed" : verdict == Verdict::kBusy ? " busy" : " refused"));
      if (answers.size() == LoginChecker::kMaxWaiting + 1) allAnswered.set_value();
    };
  };
  LoginChecker checker(kUsers);  // after what its answers reach, which it may answer as it stops
  {
    const HeldChecker held(checker);
    for (std::size_t waiting = 0; waiting < LoginChecker::kMaxWaiting; ++waiting) {
      ASSERT_EQ(checker.Check(kFlooder, kWrongPassword, record("flood")), Verdict::kPending);
    }
    EXPECT_EQ(checker.Check(kFlooder, kWrongPassword, nullptr), Verdict::kBusy);
    ASSERT_EQ(checker.Check(kClient, kRightLogin, record("login")), Verdict::kPending);
    EXPECT_EQ(checker.Check(kFlooder, kWrongPassword, nullptr), Verdict::kBusy);  // the place stays taken
  }
  allAnswered.get_future().get();
  std::vector<std::string> expected = {"flood busy", "flood refused", "login allowed"};
  expected.resize(LoginChecker::kMaxWaiting + 1, "flood refused");
  EXPECT_EQ(answers, expected);
}

// A hash of the given cost that no password is checked against here.
std::string HashOfCost(const char* variantAndCost) {
  return variantAndCost + std::string("abcdefghijklmnopqrstuvABCDEFGHIJKLMNOPQRSTUVWXYZ0123.");
}

TEST(HashForUnknownUsers, AtTheHighestCostOfTheUsers) {
  const struct {
    std::map<std::string, std::string> users;
    const char* expectedStart;
  } kCases[] = {
      {{}, "$2y$10$"},
      {{{"scraper", kScraperHash}}, "$2y$04$"},
      {{{"a", HashOfCost("$2b$05$")}, {"b", HashOfCost("$2y$12$")}, {"c", HashOfCost("$2a$11$")}}, "$2y$12$"},
      {{{"a", HashOfCost("$2b$31$")}, {"b", "not a hash"}}, "$2b$31$"},
  };
  for (const auto& [users, expectedStart] : kCases) {
    const std::string hash = HashForUnknownUsers(users);
    EXPECT_TRUE(hash.starts_with(expectedStart)) << hash;
    EXPECT_EQ(BcryptCost(hash), std::stoi(std::string(expectedStart).substr(4, 2))) << hash;
    for (const auto& [user, userHash] : users) EXPECT_NE(hash, userHash);
  }
}

// An unknown user's password is checked at the users' cost, so that its
// check takes as long as a known user's.
TEST(LoginChecker, AnUnknownUsersPasswordIsCheckedAtTheUsersCost) {
  std::mutex mutex;
  std::vector<std::string> checkedHashes;
  LoginChecker checker({{"admin", HashOfCost("$2y$12$")}}, [&](const std::string&, const std::string& hash) {
    const std::lock_guard lock(mutex);
    checkedHashes.push_back(hash);
    return true;  // a hash that matched would still not let an unknown user in
  });
  EXPECT_EQ(VerdictOf(checker, "Basic bm9ib2R5OmNvcnJlY3QgaG9yc2U="), Verdict::kRefused);  // nobody:correct horse
  ASSERT_EQ(checkedHashes.size(), 1u);
  EXPECT_EQ(BcryptCost(checkedHashes[0]), 12);
}

TEST(BcryptCost, OfHashesAsCryptWritesThem) {
  const struct {
    std::string hash;
    int cost;
  } kCases[] = {
      {kScraperHash, 4},
      {HashOfCost("$2b$31$"), 31},
      {HashOfCost("$2a$10$"), 10},
      {HashOfCost("$2x$10$"), 10},
      {HashOfCost("$2c$10$"), 0},  // no such variant
      {HashOfCost("$2y$03$"), 0},  // below bcrypt's least cost
      {HashOfCost("$2y$32$"), 0},
      {HashOfCost("$2y$1a$"), 0},
      {HashOfCost("$2y$10$").substr(0, 59), 0},
      {HashOfCost("$2y$10$") + ".", 0},
      {HashOfCost("$2y$10$").replace(20, 1, "-"), 0},  // outside bcrypt's alphabet
      {"$6$salt$sha512crypt", 0},
      {"", 0},
  };
  for (const auto& [hash, cost] : kCases) EXPECT_EQ(BcryptCost(hash), cost) << hash;
}

}  // namespace
}  // namespace kestra::web

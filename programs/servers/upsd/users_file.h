// Who may do what on the server, read from a file in the upsd.users format:
//
//   [name]                      a user's section, up to the next one
//     password = secret         one word: upsmon sends it unquoted
//     upsmon primary            or secondary (the older master and slave too)
//     instcmds = test.system.start   may repeat; "all" grants every command
//     actions = FSD             may repeat: SET, FSD (FSD without PRIMARY)
//
// Words are split as the protocol splits a line ("..." quotes, '\' escapes,
// '#' starts a comment); "key=value" may be written without blanks.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace kestra::upsd {

enum class MonitorRole { kNone, kSecondary, kPrimary };

struct UserRights {
  std::string password;
  MonitorRole monitor = MonitorRole::kNone;
  bool allCommands = false;
  std::set<std::string> commands;  // lower case, as the protocol names them
  bool mayForceShutdown = false;   // actions = FSD
  bool maySet = false;             // actions = SET
};

struct Users {
  std::map<std::string, UserRights, std::less<>> byName;
};

// Parses the text of a users file. On a fault gives false and `error` says
// "FILE:LINE: reason", never quoting a password.
bool ParseUsers(std::string_view text, const std::string& fileName, Users& users, std::string& error);

// The rights of `name` when `password` is its password; null otherwise.
// The passwords are compared in a time that does not depend on where they
// differ.
const UserRights* Authenticate(const Users& users, std::string_view name, std::string_view password);

// True when `a` and `b` are equal, in a time that depends only on their
// lengths.
bool SameSecret(std::string_view a, std::string_view b);

// The file at `path`, read without a lock: true with `users` filled, or
// false with `error`. A missing file is an error unless `mayBeMissing`,
// which then gives no users.
bool LoadUsers(const std::string& path, bool mayBeMissing, Users& users, std::string& error);

}  // namespace kestra::upsd

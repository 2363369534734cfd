// Leaves a program folder as a login with "Keep me logged in" would have
// left it, so that the next start of the client logs that account in by
// itself: the account's user settings (its user name, the password marker,
// its login token encrypted with this machine's local key, auto-login on)
// and "LastLoginUser" in JOVCConfig.fig (written when the file is missing).
// For the run command and the start-up tests against the stand-in.
#pragma once

#include <string>

namespace jov::testing {

struct StandInAccount;

// `folder`: the program folder (UTF-8, with or without a trailing "/").
// False when something could not be written.
bool SeedRememberedLogin(const std::string& folder, const StandInAccount& account);

}  // namespace jov::testing

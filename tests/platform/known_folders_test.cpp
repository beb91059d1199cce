// Started without HOME, the POSIX build takes the home folder from the user's account.
#ifndef _WIN32

#include "platform/posix/account_home.h"

#include <gtest/gtest.h>

namespace mervane_lib::platform {
namespace {

TEST(ProfileFolder, HomeThenTheAccountsHome) {
  struct Case {
    const char* what;
    std::optional<std::string> home_env, account_home, profile;
  } cases[] = {
      {"HOME set", "/home/tester", "/var/lib/svc", "/home/tester"},
      {"HOME unset", std::nullopt, "/var/lib/svc", "/var/lib/svc"},
      {"HOME empty", "", "/var/lib/svc", "/var/lib/svc"},
      {"an account home that is not UTF-8", std::nullopt, "/home/b\xFF", "/home/b\xEF\xBF\xBD"},
      {"an empty account home", std::nullopt, "", std::nullopt},
      {"no account entry", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(profile_folder_from(c.home_env, [&] { return c.account_home; }), c.profile);
  }
}

}  // namespace
}  // namespace mervane_lib::platform

#endif

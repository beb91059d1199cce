// Started without HOME, the POSIX build takes the home folder from the user's account.
#ifndef _WIN32

#include "platform/posix/account_home.h"

#include <gtest/gtest.h>

namespace mervane_lib::platform {
namespace {

// Each case gives HOME (nullopt meaning unset) and what the account lookup returns. A non-empty
// HOME wins and an empty one counts as unset. The account home's invalid byte comes back as the
// UTF-8 replacement character. An empty or missing account home gives no folder at all rather than
// an empty path.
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

// The lookup may run only when HOME is unset or empty, and at most once per AccountHomeOnce even
// when it finds nothing, so after four such queries lookups is exactly 1.
TEST(ProfileFolder, TheAccountIsAskedOnceForManyQueries) {
  struct Case {
    const char* what;
    std::optional<std::string> account_home, profile;
  } cases[] = {
      {"an account home", "/var/lib/svc", "/var/lib/svc"},
      {"an empty account home", "", std::nullopt},
      {"no account entry", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int lookups = 0;
    AccountHomeOnce account_home([&] {
      ++lookups;
      return c.account_home;
    });
    // Every query shares the one account_home, so the counter spans them all.
    const auto query = [&](const std::optional<std::string>& home_env) {
      return profile_folder_from(home_env, [&] { return account_home(); });
    };
    EXPECT_EQ(query("/home/tester"), "/home/tester");
    EXPECT_EQ(lookups, 0);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(query(std::nullopt), c.profile);
    EXPECT_EQ(query(""), c.profile);
    EXPECT_EQ(lookups, 1);
  }
}

}  // namespace
}  // namespace mervane_lib::platform

#endif

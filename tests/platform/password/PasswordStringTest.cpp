/*
 * Checks that the stored string is an Argon2id encoding beginning with $argon2id$ and never holds
 * the password. The string differs on every call because of its salt, and it matches only the
 * exact password. A text that is not a complete string of this form matches no entry.
 */
#include "platform/password/PasswordString.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::MakePasswordString;
using platform::VerifyPasswordString;

TEST(PasswordStringTest, MatchesItsOwnPasswordExactlyAndTellsNothingOfIt) {
  const std::string password = "abcdefgh";
  const std::string stored = MakePasswordString(password);
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find(password), std::string::npos);
  EXPECT_TRUE(VerifyPasswordString(stored, password));
  // Every character counts, not only the length and the ends.
  for (const char* other : {"abXXXXgh", "abcdefgH", "abcdefg", "abcdefghabcdefghabcdefgh", ""}) {
    SCOPED_TRACE(other);
    EXPECT_FALSE(VerifyPasswordString(stored, other));
  }
}

TEST(PasswordStringTest, TheSamePasswordGivesADifferentStringEachTime) {
  const std::string first = MakePasswordString("パスワード");
  const std::string second = MakePasswordString("パスワード");
  EXPECT_NE(first, second);  // salted: equal strings do not betray equal passwords
  EXPECT_TRUE(VerifyPasswordString(first, "パスワード"));
  EXPECT_TRUE(VerifyPasswordString(second, "パスワード"));
  EXPECT_FALSE(VerifyPasswordString(first, "パスワーど"));
}

TEST(PasswordStringTest, ATextThatIsNoPasswordStringMatchesNothing) {
  const std::string real = MakePasswordString("secret");
  for (const std::string& text :
       {std::string("15063918"), std::string(), std::string("$argon2id$"), real.substr(0, real.size() - 4),
        real + "x", std::string(300, '$'), std::string("secret")}) {
    SCOPED_TRACE(text);
    // The entries include the text itself, so a text equal to its entry, such as "secret", must
    // not match either.
    for (const std::string& entry : {text, std::string("secret"), std::string()}) {
      EXPECT_FALSE(VerifyPasswordString(text, entry)) << entry;
    }
  }
}

}  // namespace

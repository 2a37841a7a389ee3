#pragma once
#include <string>

namespace platform {

// Password strings: a salted Argon2id hash of a password with its parameters, as text
// (libsodium's, made at its interactive limits), so that what is stored tells nothing
// usable about the password to anybody who can read it.

// The password string of a password; empty when it cannot be made (memory is short).
std::string MakePasswordString(const std::string& password);

// True when the password is the one that the password string was made of. A text that is
// not a password string matches no password.
bool VerifyPasswordString(const std::string& passwordString, const std::string& password);

}  // namespace platform

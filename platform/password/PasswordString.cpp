#include "platform/password/PasswordString.h"

#include <sodium.h>

namespace platform {
namespace {

// libsodium must be initialised once before its first use; the first caller does it.
bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::string MakePasswordString(const std::string& password) {
  if (!SodiumReady()) return {};
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                        crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
    return {};
  return out;
}

bool VerifyPasswordString(const std::string& passwordString, const std::string& password) {
  // libsodium reads the string up to its terminating zero within crypto_pwhash_STRBYTES.
  if (!SodiumReady() || passwordString.size() >= crypto_pwhash_STRBYTES) return false;
  char stored[crypto_pwhash_STRBYTES] = {};
  passwordString.copy(stored, passwordString.size());
  return crypto_pwhash_str_verify(stored, password.data(), password.size()) == 0;
}

}  // namespace platform

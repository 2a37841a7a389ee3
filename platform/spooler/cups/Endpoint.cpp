/*
 * Captures the calling thread's libcups server, port, user and encryption settings into one
 * Endpoint.
 */
#include "platform/spooler/cups/Endpoint.h"

#include <cups/cups.h>

namespace spooler::cups {

Endpoint Endpoint::FromEnvironment() {
  Endpoint endpoint;
  endpoint.server = cupsServer();
  endpoint.port = ippPort();
  endpoint.user = cupsUser();
  endpoint.encryption = cupsEncryption();
  return endpoint;
}

}  // namespace spooler::cups

#pragma once
#include <cups/http.h>

#include <string>

namespace spooler::cups {

// Where the scheduler is and who we are to it. Captured once, so that every connection of
// the back-end, on whichever thread, talks to the same scheduler as the same user (libcups
// keeps these settings per thread).
struct Endpoint {
  std::string server;  // host name or the path of a unix socket
  int port = 631;
  std::string user;    // requesting-user-name
  http_encryption_t encryption = HTTP_ENCRYPTION_IF_REQUESTED;

  // libcups' own rules (CUPS_SERVER, CUPS_USER, client.conf, the default socket), as the
  // calling thread sees them.
  static Endpoint FromEnvironment();
};

}  // namespace spooler::cups

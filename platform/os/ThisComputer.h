#pragma once
#include <string>

namespace platform {

// Whether a host, as a peer names it, is this computer: a loopback address, "localhost",
// this computer's host name or its fully qualified name (letter case aside), or the
// address of one of its network interfaces (IPv4 dotted or IPv6 text, with or without
// brackets). What the computer answers to is looked up afresh now and then, so that an
// address gained or lost while the program runs is seen.
bool IsThisComputer(const std::string& host);

// Whether a host is "localhost" or a loopback address (127.0.0.0/8, ::1).
bool IsLoopbackHost(const std::string& host);

}  // namespace platform

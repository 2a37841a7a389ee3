#pragma once
#include <string>

namespace platform {

// This computer's name (the host name); empty when it cannot be had.
std::string ComputerName();
// The name of the user running the program; empty when it cannot be had.
std::string LoggedOnUserName();

}  // namespace platform

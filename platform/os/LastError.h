#pragma once
#include <string>

namespace platform {

// The calling thread's last error code. It is errno: every platform call of ours that fails
// leaves its reason there, as the C library does.
int LastError();
void SetLastError(int code);

// The system's own text for an error code, followed by a line break. An unknown code gives
// the system's "Unknown error N" text.
std::string ErrorText(int code);

}  // namespace platform

#pragma once
#include <cstdint>

namespace platform {

// A broken-down local time, members in the order the records keep them.
struct SystemTime {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t dayOfWeek = 0;
  uint16_t day = 0;
  uint16_t hour = 0;
  uint16_t minute = 0;
  uint16_t second = 0;
  uint16_t milliseconds = 0;
};

// The current local time.
SystemTime LocalTime();

// Milliseconds since the system started (a monotonic clock), wrapping at 32 bits.
uint32_t TickCount();

}  // namespace platform

#pragma once
// The stop handshake, the one thing the monitor and the stop tool exchange: an integer in
// the machine hive. Every monitor writes kStatusRunning at its start; the stop tool writes
// kStatusStopRequested to ask every monitor to end; the last monitor to end writes
// kStatusEnded, the answer that all have.

// The settings key of the whole system, under HKEY_LOCAL_MACHINE; the status value is one
// of its values.
inline constexpr const char* kSettingKey = "SOFTWARE\\Vantorel\\Setting";
inline constexpr const char* kStatusValue = "VantorelStatus";

inline constexpr int kStatusRunning = 0;
inline constexpr int kStatusStopRequested = 1;
inline constexpr int kStatusEnded = 2;

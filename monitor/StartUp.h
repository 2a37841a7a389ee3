#pragma once

// The monitor's start-up routine, run once the application object exists: one monitor at
// a time, every window and data module made once, then the message loop with nothing on
// the taskbar. Returns the program's exit code: 1 when another monitor runs or a
// machine-wide place cannot be written, else 0.
int RunMonitor();

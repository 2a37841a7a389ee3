#pragma once

// The stop tool's start-up routine, run once the application object exists: its window and
// the registry module made once, then the message loop until the window closes. The exit
// code is always 0.
int RunStopTool();

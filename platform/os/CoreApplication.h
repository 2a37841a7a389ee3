#pragma once
#include <functional>
#include <string>

// The application object's services that need no window: its message queue, its main
// thread, its folder and its title. Message boxes and modal windows are the GUI helpers'
// (platform/gui/Application.h).
namespace platform {

// Services the calling thread's message queue once, without blocking. On the main thread
// this dispatches every waiting Qt event; a worker thread runs no event loop, so there it
// only gives the processor away for a moment, which keeps lock-wait loops from spinning
// at full speed.
void ProcessMessages();

// Services the calling thread's messages until done() holds, testing it before each round
// and resting a moment between rounds, so that a wait neither blocks the thread nor takes
// a whole core.
void ServiceMessagesUntil(const std::function<bool()>& done);

// True on the thread that created the application object.
bool IsMainThread();

// The folder holding the running program.
std::string ProgramFolder();

// The application object's title (shown in message boxes that have none of their own).
void SetApplicationTitle(const std::string& title);

}  // namespace platform

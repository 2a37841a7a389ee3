#pragma once
#include <functional>
#include <string>

namespace platform {

// Message-box flags, with the values the design uses (an OK button is always there).
enum MessageBoxFlags : int {
  MbOk = 0,
  MbIconStop = 16,
  MbIconExclamation = 48,
  MbIconInformation = 64,
};

// The one way the system shows a message box. Safe on any thread: a box asked for on a
// worker is shown on the main thread while the worker waits for it to be closed.
// Returns the button pressed (1 for OK).
int MessageBox(const std::string& text, const std::string& caption, int flags);

// The message boxes open on the main thread now, each nested one counted. A box counts until
// its own loop has returned, also after it has been closed.
int OpenMessageBoxCount();

// Closes every modal window of the main thread, the innermost first, as its close button
// would (a message box closed so answers OK); one that refuses is hidden. Each one's loop
// ends once control is back in it.
void CloseModalWindows();

// While one lives, nobody is there to answer a message box (the program is ending): every
// box asked for, on any thread, is not shown; its caption and text go to the standard
// error and it answers OK at once, so that nothing waits on a user.
class UnattendedMessageBoxes {
 public:
  UnattendedMessageBoxes();
  ~UnattendedMessageBoxes();
  UnattendedMessageBoxes(const UnattendedMessageBoxes&) = delete;
  UnattendedMessageBoxes& operator=(const UnattendedMessageBoxes&) = delete;
};

// What a message box showed, for tests.
struct MessageBoxCall {
  std::string text;
  std::string caption;
  int flags = 0;
};

// Tests may answer message boxes themselves: while a responder is installed, MessageBox
// calls it (on the calling thread) instead of showing a window. Pass nullptr to remove it.
using MessageBoxResponder = std::function<int(const MessageBoxCall&)>;
void SetMessageBoxResponder(MessageBoxResponder responder);

}  // namespace platform

#pragma once
class QWidget;

// Sizes and places of windows as the design gives them: outer sizes, the title bar and
// border included, and places on the primary screen.
namespace platform {

// Sizes the window so that its outer size, frame included, is width x height. The frame
// is known once the window has been shown; before that the size is the client area's.
void SetOuterSize(QWidget& window, int width, int height);

// Moves the window to ((screen width - outer width) / 2, (screen height - outer height) / 2),
// the divisions rounding toward zero, so a window larger than the screen gets a negative
// place.
void CentreOnScreen(QWidget& window);

}  // namespace platform

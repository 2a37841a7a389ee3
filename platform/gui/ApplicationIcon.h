#pragma once
#include <QIcon>

namespace platform {

// The program's own icon: a printer with a sheet coming out of it, drawn at the sizes a
// tray and a title bar ask for.
QIcon ApplicationIcon();

}  // namespace platform

#pragma once
// What a window manager does when its close button is pressed: asks the
// window to close (WM_DELETE_WINDOW). Kept apart from the tests, whose
// GoogleTest names clash with Xlib's macros.

#include <string>

// False when the display cannot be reached.
bool RequestClose(const std::string &display, unsigned long window);

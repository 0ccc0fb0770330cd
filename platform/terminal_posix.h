#pragma once
// The POSIX layer's use of the controlling terminal, which stands in for the
// desktop: message boxes as a one-key dialogue, and the clipboard of
// terminal emulators.

#include "platform/platform.h"

// Shows a box on /dev/tty and reads one key; returns the answer, 0 when no
// answer came, or -1 when there is no terminal to ask on.
int TerminalMessageBox(const char *text, const char *caption, UINT style);

// Hands text to the terminal emulator's clipboard (OSC 52); false without a
// terminal.
bool TerminalCopy(const char *text);

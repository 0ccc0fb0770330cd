#pragma once
// What the files of our POSIX layer share among themselves; callers use
// platform.h alone.

#include "platform/platform.h"

// Records code (an errno value) as the last error; returns FALSE, so that a
// failing operation can end with "return Fail(code);".
BOOL Fail(int code);

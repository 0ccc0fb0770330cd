#pragma once
// What the files of our POSIX layer share among themselves; callers use
// platform.h alone.

#include <sys/types.h>

#include "platform/platform.h"

// The parts of a MessageBoxA style: which buttons, and which is the default
// (MB_DEFBUTTON1 to 3 as 0 to 2 in these bits); the icon's bits.
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFMASK = 0x00000F00;

// Records code (an errno value) as the last error; returns FALSE, so that a
// failing operation can end with "return Fail(code);".
BOOL Fail(int code);

// Full path of program on PATH, or false. Empty entries (the current
// directory) are not searched.
bool FindOnPath(const char *program, char *path, size_t size);

// How a helper of the desktop is started: without a shell, in a session of
// its own, its standard input from inputFd and its standard output and
// error into outputFd and errorFd (-1: /dev/null), and with environment
// (nullptr: ours).
struct HelperStart {
    const char *path; // an absolute path; searched on PATH when searchPath
    bool searchPath;
    char *const *arguments;
    int inputFd;
    int outputFd;
    int errorFd;
    char *const *environment;
};
bool StartHelper(pid_t *child, const HelperStart &start);

// Shows a box with the desktop's dialogue tool (zenity or kdialog) when the
// session is graphical; returns the answer, or -1 when no box could be
// shown (no display, no tool, or the tool failed).
int DesktopMessageBox(const char *text, const char *caption, UINT style);

#pragma once
// What the files of our POSIX layer share among themselves; callers use
// platform.h alone. From the bottom up: starting helper programs
// (helpers_posix.cpp), the terminal (terminal_posix.cpp), the desktop's
// dialogue tools (dialogue_tool_posix.cpp), the session's display and
// clipboard (desktop_posix.cpp), and MessageBoxA, which chooses among them
// (message_box_posix.cpp); beside them, the handles of open files
// (files_posix.cpp), which views (views_posix.cpp) map, and the file created
// to be put in place (saving_posix.cpp).

#include <sys/types.h>

#include "platform/platform.h"

extern char **environ;

// The parts of a MessageBoxA style: which buttons, and which is the default
// (MB_DEFBUTTON1 to 3 as 0 to 2 in these bits); the icon's bits.
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
constexpr UINT MB_DEFMASK = 0x00000F00;
// MB_OK: the box's one button is OK.
constexpr UINT MB_OK = 0x00000000;

// Records code (an errno value) as the last error; returns FALSE, so that a
// failing operation can end with "return Fail(code);".
BOOL Fail(int code);

// helpers_posix.cpp

// Whether the colon-separated list (PATH, XDG_CURRENT_DESKTOP) holds an
// entry for which match is true; empty entries are skipped.
bool AnyListEntry(const char *list, bool (*match)(const char *entry, size_t length, void *context),
                  void *context);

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

// Our environment in a UTF-8 locale, for a helper that must take UTF-8 text
// (and in English, which makes its messages the same everywhere). A list
// to free (not its strings), or nullptr.
char **Utf8Environment();

// Waits for child, through interruptions; its wait status.
int WaitForHelper(pid_t child);

// Starts the helper at path and waits for its end, its standard output into
// output (the first size - 1 bytes kept, terminated) and its wait status
// into *status. An ending signal (SIGHUP, SIGINT, SIGQUIT, SIGTERM) that
// ends us meanwhile ends the helper too. False when it could not start.
bool RunHelper(const char *path, char *const arguments[], char *const *environment, char *output,
               size_t size, int *status);

// terminal_posix.cpp

// Whether the user who started us is at a terminal: one of standard input,
// output or error is one. A controlling terminal alone is not enough: a file
// manager started from a terminal passes it on to what it opens.
bool AtTerminal();

// Shows a box on /dev/tty and reads one key; returns the answer, 0 when no
// answer came, or -1 when there is no terminal to ask on.
int TerminalMessageBox(const char *text, const char *caption, UINT style);

// Hands text to the terminal emulator's clipboard (OSC 52); false without a
// terminal.
bool TerminalCopy(const char *text);

// desktop_posix.cpp

// Whether the session's display (Wayland's, else X's) takes connections:
// without it no dialogue tool can show a box, whatever it then says.
bool DisplayAnswers();

// message_box_posix.cpp

// The length of the well-formed UTF-8 character at text, 0 when the bytes
// there are not one.
size_t Utf8Length(const unsigned char *text, size_t left);

// dialogue_tool_posix.cpp

// Shows a box with the desktop's dialogue tool (zenity or kdialog); returns
// the answer, or -1 when no box could be shown (no tool, or the tool
// failed). Ending signals end the tool with us.
int DesktopMessageBox(const char *text, const char *caption, UINT style);

// files_posix.cpp

// What a handle stands for: an open file, or a mapping of one, which has a
// descriptor of its own.
enum class HandleKind { Free, File, Mapping };

// A new handle for fd; nullptr, with fd closed and the last error EMFILE,
// when the table is full.
HANDLE NewHandle(HandleKind kind, int fd);

// The descriptor behind handle when it is of kind; -1 otherwise.
int HandleFd(HANDLE handle, HandleKind kind);

// saving_posix.cpp

// Keeps the file just created as name, through a duplicate of fd, in place of
// any kept before, until it is put in place or deleted; the signals that end
// a program wait meanwhile.
void KeepCreated(int fd, const char *name);

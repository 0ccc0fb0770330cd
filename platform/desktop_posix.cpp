// The desktop: MessageBoxA, the clipboard (OpenClipboard to CloseClipboard,
// GlobalAlloc to GlobalUnlock) and ShellExecuteA, through the session's own
// helper programs, started directly, never through a shell.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_layer.h"
#include "platform/terminal_posix.h"

extern char **environ;

namespace {

// ShellExecuteA's results: above 32 is success; at most 32 is an error code.
constexpr uintptr_t ShellExecuteStarted = 33;
constexpr uintptr_t ShellExecuteFileNotFound = 2; // ERROR_FILE_NOT_FOUND

// Where neither the terminal nor the desktop can show a box (a cron job, a
// script, a service), its caption and text go to standard error in one
// write, so that the failure is not silent; control characters of a file
// name cannot drive whatever shows the log.
void WriteBoxToStandardError(const char *text, const char *caption)
{
    size_t captionLength = strlen(caption);
    size_t textLength = strlen(text);
    char *block = static_cast<char *>(malloc(captionLength + 2 + textLength + 1));
    if (block == nullptr)
        return;
    size_t used = 0;
    memcpy(block, caption, captionLength);
    used += captionLength;
    block[used++] = ':';
    block[used++] = ' ';
    for (size_t i = 0; i < textLength; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r')
            continue;
        block[used++] = (c < 0x20 && c != '\n' && c != '\t') || c == 0x7F ? '?' : char(c);
    }
    if (used == 0 || block[used - 1] != '\n')
        block[used++] = '\n';
    while (write(2, block, used) < 0 && errno == EINTR) {
    }
    free(block);
}

} // namespace

// The terminal when there is one, which is where the user who started us
// from a shell looks; else the desktop's dialogue tool; else standard error,
// with no answer.
int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style)
{
    int answer = TerminalMessageBox(text, caption, style);
    if (answer >= 0)
        return answer;
    answer = DesktopMessageBox(text, caption, style);
    if (answer >= 0)
        return answer;
    WriteBoxToStandardError(text, caption);
    return 0;
}

BOOL OpenClipboard(HWND) { return TRUE; }

BOOL EmptyClipboard() { return TRUE; }

BOOL CloseClipboard() { return TRUE; }

HGLOBAL GlobalAlloc(UINT, SIZE_T size) { return calloc(1, size); }

HGLOBAL GlobalFree(HGLOBAL memory)
{
    free(memory);
    return nullptr;
}

LPVOID GlobalLock(HGLOBAL memory) { return memory; }

BOOL GlobalUnlock(HGLOBAL) { return TRUE; }

bool FindOnPath(const char *program, char *path, size_t size)
{
    const char *list = getenv("PATH");
    if (list == nullptr)
        return false;
    while (*list != 0) {
        const char *end = strchr(list, ':');
        size_t length = end != nullptr ? size_t(end - list) : strlen(list);
        size_t name = strlen(program);
        if (length > 0 && length + 1 + name < size) {
            memcpy(path, list, length);
            path[length] = '/';
            memcpy(path + length + 1, program, name + 1);
            struct stat status;
            if (stat(path, &status) == 0 && S_ISREG(status.st_mode) && access(path, X_OK) == 0)
                return true;
        }
        list += length;
        if (*list == ':')
            list++;
    }
    return false;
}

// In a session of its own: a clipboard tool that stays to serve the
// selection, or the browser an opener starts, must neither hold a pipe of
// whoever runs us open nor be hung up when our terminal closes.
bool StartHelper(pid_t *child, const HelperStart &start)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (start.inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (start.outputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.outputFd, 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (start.errorFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, start.errorFd, 2);
    else
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    char *const *environment = start.environment != nullptr ? start.environment : environ;
    int started =
        start.searchPath
            ? posix_spawnp(child, start.path, &actions, &attributes, start.arguments, environment)
            : posix_spawn(child, start.path, &actions, &attributes, start.arguments, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0;
}

namespace {

// Runs program with the text on its standard input and waits for it.
bool RunWithInput(const char *path, char *const arguments[], const char *text)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    pid_t child;
    bool started = StartHelper(&child, {path, false, arguments, pipeEnds[0], -1, -1, nullptr});
    close(pipeEnds[0]);
    if (!started) {
        close(pipeEnds[1]);
        return false;
    }
    // A clipboard tool that has gone away must not end us with SIGPIPE.
    struct sigaction ignore = {}, previous;
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);
    size_t length = strlen(text);
    bool written = write(pipeEnds[1], text, length) == ssize_t(length);
    close(pipeEnds[1]);
    sigaction(SIGPIPE, &previous, nullptr);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The desktop's clipboard where the session has one, else the terminal's.
void CopyText(const char *text)
{
    char path[4096];
    if (getenv("WAYLAND_DISPLAY") != nullptr && FindOnPath("wl-copy", path, sizeof path)) {
        char *arguments[] = {const_cast<char *>("wl-copy"), nullptr};
        if (RunWithInput(path, arguments, text))
            return;
    }
    if (getenv("DISPLAY") != nullptr) {
        if (FindOnPath("xclip", path, sizeof path)) {
            char *arguments[] = {const_cast<char *>("xclip"), const_cast<char *>("-selection"),
                                 const_cast<char *>("clipboard"), nullptr};
            if (RunWithInput(path, arguments, text))
                return;
        }
        if (FindOnPath("xsel", path, sizeof path)) {
            char *arguments[] = {const_cast<char *>("xsel"), const_cast<char *>("--clipboard"),
                                 const_cast<char *>("--input"), nullptr};
            if (RunWithInput(path, arguments, text))
                return;
        }
    }
    TerminalCopy(text);
}

} // namespace

HANDLE SetClipboardData(UINT format, HANDLE memory)
{
    if (format != CF_TEXT || memory == nullptr) {
        Fail(EINVAL);
        return nullptr;
    }
    // The block is the system's now; here the system is this layer, which
    // has no use for it once the text is handed on. The result only has to
    // be non-null: nobody may use the block any more.
    CopyText(static_cast<const char *>(memory));
    free(memory);
    return reinterpret_cast<HANDLE>(uintptr_t(CF_TEXT));
}

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int)
{
    // The desktop's opener, started and not waited for.
    char *arguments[] = {const_cast<char *>("xdg-open"), const_cast<char *>(file), nullptr};
    pid_t child;
    if (!StartHelper(&child, {"xdg-open", true, arguments, -1, -1, -1, nullptr}))
        return reinterpret_cast<HINSTANCE>(ShellExecuteFileNotFound);
    return reinterpret_cast<HINSTANCE>(ShellExecuteStarted);
}

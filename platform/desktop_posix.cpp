// The desktop: whether its display answers, the clipboard (OpenClipboard to
// CloseClipboard, GlobalAlloc to GlobalUnlock) and ShellExecuteA, through
// the session's own helper programs.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/posix_layer.h"

namespace {

// ShellExecuteA's results: above 32 is success; at most 32 is an error code.
constexpr uintptr_t ShellExecuteStarted = 33;
constexpr uintptr_t ShellExecuteFileNotFound = 2; // ERROR_FILE_NOT_FOUND

// How long a display on another host may take to answer.
constexpr int RemoteDisplayMs = 2000;

// Whether a connection to address is taken, within RemoteDisplayMs.
bool Connects(int family, const sockaddr *address, socklen_t length)
{
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    bool connected = connect(fd, address, length) == 0;
    if (!connected && errno == EINPROGRESS) {
        struct pollfd ready = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t size = sizeof error;
        connected = poll(&ready, 1, RemoteDisplayMs) == 1 &&
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
    }
    close(fd);
    return connected;
}

// A local socket by path; abstract when the path begins with '@'.
bool LocalAnswers(const char *path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t length = strlen(path);
    if (length == 0 || length >= sizeof address.sun_path)
        return false;
    memcpy(address.sun_path, path, length);
    if (path[0] == '@')
        address.sun_path[0] = 0;
    return Connects(AF_UNIX, reinterpret_cast<sockaddr *>(&address),
                    socklen_t(offsetof(sockaddr_un, sun_path) + length + (path[0] == '@' ? 0 : 1)));
}

// WAYLAND_DISPLAY: a socket's path, or its name in XDG_RUNTIME_DIR.
bool WaylandAnswers()
{
    const char *name = getenv("WAYLAND_DISPLAY");
    const char *directory = getenv("XDG_RUNTIME_DIR");
    if (name == nullptr || *name == 0)
        return false;
    if (name[0] == '/')
        return LocalAnswers(name);
    char path[sizeof(sockaddr_un::sun_path)];
    if (directory == nullptr ||
        size_t(snprintf(path, sizeof path, "%s/%s", directory, name)) >= sizeof path)
        return false;
    return LocalAnswers(path);
}

// DISPLAY: "[host]:number[.screen]"; no host, or "unix", is this machine's
// socket for the number (abstract, else in /tmp/.X11-unix); another host,
// its TCP port 6000 + number.
bool XAnswers()
{
    const char *display = getenv("DISPLAY");
    const char *colon = display != nullptr ? strrchr(display, ':') : nullptr;
    if (colon == nullptr || colon[1] < '0' || colon[1] > '9')
        return false;
    long number = strtol(colon + 1, nullptr, 10);
    if (number < 0 || number > 59535)
        return false;
    char host[256];
    size_t hostLength = size_t(colon - display);
    if (hostLength >= sizeof host)
        return false;
    memcpy(host, display, hostLength);
    host[hostLength] = 0;
    if (hostLength == 0 || strcmp(host, "unix") == 0) {
        char path[64];
        snprintf(path, sizeof path, "@/tmp/.X11-unix/X%ld", number);
        return LocalAnswers(path) || LocalAnswers(path + 1);
    }
    char port[16];
    snprintf(port, sizeof port, "%ld", 6000 + number);
    addrinfo hints = {}, *found = nullptr;
    hints.ai_socktype = SOCK_STREAM;
    if (getaddrinfo(host, port, &hints, &found) != 0)
        return false;
    bool answers = false;
    for (addrinfo *entry = found; entry != nullptr && !answers; entry = entry->ai_next)
        answers = Connects(entry->ai_family, entry->ai_addr, entry->ai_addrlen);
    freeaddrinfo(found);
    return answers;
}

} // namespace

bool DisplayAnswers() { return WaylandAnswers() || XAnswers(); }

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
    int status = WaitForHelper(child);
    return written && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The desktop's clipboard where the session has one, else the terminal's;
// false when none took the text.
bool CopyText(const char *text)
{
    char path[4096];
    if (getenv("WAYLAND_DISPLAY") != nullptr && FindOnPath("wl-copy", path, sizeof path)) {
        char *arguments[] = {const_cast<char *>("wl-copy"), nullptr};
        if (RunWithInput(path, arguments, text))
            return true;
    }
    if (getenv("DISPLAY") != nullptr) {
        if (FindOnPath("xclip", path, sizeof path)) {
            char *arguments[] = {const_cast<char *>("xclip"), const_cast<char *>("-selection"),
                                 const_cast<char *>("clipboard"), nullptr};
            if (RunWithInput(path, arguments, text))
                return true;
        }
        if (FindOnPath("xsel", path, sizeof path)) {
            char *arguments[] = {const_cast<char *>("xsel"), const_cast<char *>("--clipboard"),
                                 const_cast<char *>("--input"), nullptr};
            if (RunWithInput(path, arguments, text))
                return true;
        }
    }
    return AtTerminal() && TerminalCopy(text);
}

} // namespace

HANDLE SetClipboardData(UINT format, HANDLE memory)
{
    if (format != CF_TEXT || memory == nullptr) {
        Fail(EINVAL);
        return nullptr;
    }
    // With no clipboard tool and no terminal there is no clipboard: say so,
    // with a code whose text tells the user, and leave the block the
    // caller's, as a failed call does.
    if (!CopyText(static_cast<const char *>(memory))) {
        Fail(ENOTSUP);
        return nullptr;
    }
    // The block is the system's now; here the system is this layer, which
    // has no use for it once the text is handed on. The result only has to
    // be non-null: nobody may use the block any more.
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

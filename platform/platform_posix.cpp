// Our own layer under the Win32 names on POSIX systems. Handles are small
// numbers into fixed tables (no heap of our own); the last error is the
// errno of the operation that failed, kept here so that later calls, such as
// writes to the terminal, cannot change it.

#include "platform/platform.h"

#include <clocale>
#include <csetjmp>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/terminal_posix.h"

extern char **environ;
extern const unsigned char InfoTextBytes[];
extern const unsigned InfoTextSize;

namespace {

DWORD LastError = NO_ERROR;

BOOL Fail(int code)
{
    LastError = DWORD(code);
    return FALSE;
}

// A run holds at most the file to sign, its mapping and the signature file.
enum class Kind { Free, File, Mapping };
struct Object {
    Kind kind;
    int fd;
};
Object Objects[8];

HANDLE NewHandle(Kind kind, int fd)
{
    for (unsigned i = 0; i < sizeof Objects / sizeof Objects[0]; i++) {
        if (Objects[i].kind == Kind::Free) {
            Objects[i] = {kind, fd};
            return reinterpret_cast<HANDLE>(uintptr_t(i + 1));
        }
    }
    close(fd);
    Fail(EMFILE);
    return nullptr;
}

Object *Find(HANDLE handle, Kind kind)
{
    uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    if (index == 0 || index > sizeof Objects / sizeof Objects[0])
        return nullptr;
    Object *object = &Objects[index - 1];
    return object->kind == kind ? object : nullptr;
}

struct View {
    void *address;
    size_t length;
};
View Views[4];

} // namespace

namespace {

// Only a regular file has a size to map: a directory gives its own error,
// anything else (a FIFO, a device) is not a file to sign.
int CheckToSign(int, const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    return S_ISREG(status.st_mode) ? 0 : EINVAL;
}

// A read-only file is not replaced, even for a user whose rights would allow
// it (root), as on Windows. Truncated only after that check, so that a
// refused file keeps its bytes.
int CheckToReplace(int fd, const struct stat &status)
{
    if ((status.st_mode & 0222) == 0)
        return EACCES;
    return ftruncate(fd, 0) != 0 ? errno : 0;
}

// Opens name and keeps it when check, given the open file, returns 0;
// otherwise fails with check's errno.
HANDLE OpenChecked(LPCSTR name, int flags, int (*check)(int fd, const struct stat &status))
{
    int fd = open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    int code = fstat(fd, &status) != 0 ? errno : check(fd, status);
    if (code != 0) {
        close(fd);
        Fail(code);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = NewHandle(Kind::File, fd);
    return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

} // namespace

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD flags, HANDLE)
{
    if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
        // Not blocking on a FIFO that has no writer; the check turns it away.
        HANDLE file = OpenChecked(name, O_RDONLY | O_NONBLOCK, CheckToSign);
        if (file != INVALID_HANDLE_VALUE && (flags & FILE_FLAG_SEQUENTIAL_SCAN))
            posix_fadvise(Find(file, Kind::File)->fd, 0, 0, POSIX_FADV_SEQUENTIAL);
        return file;
    }
    if (access == GENERIC_WRITE && disposition == CREATE_ALWAYS)
        return OpenChecked(name, O_WRONLY | O_CREAT, CheckToReplace);
    Fail(EINVAL);
    return INVALID_HANDLE_VALUE;
}

DWORD GetFileSize(HANDLE file, DWORD *sizeHigh)
{
    Object *object = Find(file, Kind::File);
    struct stat status;
    if (object == nullptr || fstat(object->fd, &status) != 0) {
        Fail(object == nullptr ? EBADF : errno);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = uint64_t(status.st_size);
    if (sizeHigh != nullptr)
        *sizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR)
{
    Object *object = Find(file, Kind::File);
    if (object == nullptr) {
        Fail(EBADF);
        return nullptr;
    }
    // The mapping outlives a close of the file, as on Windows.
    int fd = dup(object->fd);
    if (fd < 0) {
        Fail(errno);
        return nullptr;
    }
    return NewHandle(Kind::Mapping, fd);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T length)
{
    Object *object = Find(mapping, Kind::Mapping);
    if (object == nullptr) {
        Fail(EBADF);
        return nullptr;
    }
    off_t offset = off_t(uint64_t(offsetHigh) << 32 | offsetLow);
    if (length == 0) {
        struct stat status;
        if (fstat(object->fd, &status) != 0) {
            Fail(errno);
            return nullptr;
        }
        length = status.st_size > offset ? SIZE_T(status.st_size - offset) : 0;
    }
    View *slot = nullptr;
    for (View &view : Views) {
        if (view.address == nullptr)
            slot = &view;
    }
    if (slot == nullptr) {
        Fail(ENOMEM);
        return nullptr;
    }
    void *address = mmap(nullptr, length, PROT_READ, MAP_SHARED, object->fd, offset);
    if (address == MAP_FAILED) {
        Fail(errno);
        return nullptr;
    }
    // Huge pages where the system gives them: what is not cached yet is read
    // in 2 MiB pieces, and such pieces are mapped by one entry each. Then the
    // sequential hint, and the whole view populated ahead of the digest: one
    // pass over the page tables instead of a fault per page. Each hint may be
    // refused (an older kernel, huge pages turned off) at no cost; a page that
    // cannot be read is left to fault at the digest's access, where it is
    // caught.
    madvise(address, length, MADV_HUGEPAGE);
    madvise(address, length, MADV_SEQUENTIAL);
    madvise(address, length, MADV_POPULATE_READ);
    *slot = {address, length};
    return address;
}

BOOL UnmapViewOfFile(LPCVOID address)
{
    for (View &view : Views) {
        if (view.address != nullptr && view.address == address) {
            munmap(view.address, view.length);
            view = {nullptr, 0};
            return TRUE;
        }
    }
    return Fail(EINVAL);
}

BOOL CloseHandle(HANDLE handle)
{
    Object *object = Find(handle, Kind::File);
    if (object == nullptr)
        object = Find(handle, Kind::Mapping);
    if (object == nullptr)
        return Fail(EBADF);
    close(object->fd);
    object->kind = Kind::Free;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, DWORD *written, LPOVERLAPPED)
{
    Object *object = Find(file, Kind::File);
    if (written != nullptr)
        *written = 0;
    if (object == nullptr)
        return Fail(EBADF);
    const char *bytes = static_cast<const char *>(data);
    DWORD done = 0;
    while (done < length) {
        ssize_t count = write(object->fd, bytes + done, length - done);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (written != nullptr)
                *written = done;
            return Fail(errno);
        }
        done += DWORD(count);
    }
    if (written != nullptr)
        *written = done;
    return TRUE;
}

DWORD GetLastError() { return LastError; }

void SetLastError(DWORD code) { LastError = code; }

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD code, DWORD, LPSTR buffer, DWORD, void *)
{
    if (!(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || code == NO_ERROR) {
        LastError = EINVAL;
        return 0;
    }
    // A code the system has no text for gets none, as on Windows, rather
    // than strerror's "Unknown error".
    if (code > DWORD(INT32_MAX) || strerrorname_np(int(code)) == nullptr) {
        LastError = EINVAL;
        return 0;
    }
    // In the user's language, as the environment names it; the program
    // itself stays in the C locale.
    locale_t user = newlocale(LC_MESSAGES_MASK, "", locale_t(0));
    const char *text = user != locale_t(0) ? strerror_l(int(code), user) : strerror(int(code));
    char *copy = strdup(text);
    if (user != locale_t(0))
        freelocale(user);
    if (copy == nullptr) {
        LastError = ENOMEM;
        return 0;
    }
    *reinterpret_cast<char **>(buffer) = copy;
    return DWORD(strlen(copy));
}

HLOCAL LocalFree(HLOCAL memory)
{
    free(memory);
    return nullptr;
}

// Terminals and file names here are UTF-8.
UINT GetACP() { return CP_UTF8; }

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style)
{
    return TerminalMessageBox(text, caption, style);
}

BOOL OpenClipboard(HWND) { return TRUE; }

BOOL EmptyClipboard() { return TRUE; }

BOOL CloseClipboard() { return TRUE; }

HGLOBAL GlobalAlloc(UINT, SIZE_T size) { return calloc(1, size); }

LPVOID GlobalLock(HGLOBAL memory) { return memory; }

BOOL GlobalUnlock(HGLOBAL) { return TRUE; }

namespace {

// Full path of program on PATH, or false.
bool FindOnPath(const char *program, char *path, size_t size)
{
    const char *list = getenv("PATH");
    if (list == nullptr)
        return false;
    while (*list != 0) {
        const char *end = strchr(list, ':');
        size_t length = end != nullptr ? size_t(end - list) : strlen(list);
        size_t name = strlen(program);
        // An empty entry would mean the current directory: not searched.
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

// Starts a helper of the desktop (clipboard tool, opener) without a shell,
// with input from inputFd (or /dev/null when -1) and its output discarded,
// in a session of its own: a clipboard tool that stays to serve the
// selection, or the browser an opener starts, must neither hold a pipe of
// whoever runs us open nor be hung up when our terminal closes.
bool StartHelper(pid_t *child, const char *program, bool searchPath, char *const arguments[],
                 int inputFd)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (inputFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    else
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    int started = searchPath
                      ? posix_spawnp(child, program, &actions, &attributes, arguments, environ)
                      : posix_spawn(child, program, &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0;
}

// Runs program with the text on its standard input and waits for it.
bool RunWithInput(const char *path, char *const arguments[], const char *text)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    pid_t child;
    bool started = StartHelper(&child, path, false, arguments, pipeEnds[0]);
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

namespace {
// The one resource this program carries.
struct Resource {
    const char *type;
    const char *name;
    const unsigned char *bytes;
    const unsigned *size;
};
const Resource InfoTextResource = {"TEXT", "InfoText", InfoTextBytes, &InfoTextSize};
} // namespace

HRSRC FindResourceA(HMODULE, LPCSTR name, LPCSTR type)
{
    // Resource names and types are matched without regard to case.
    if (strcasecmp(name, InfoTextResource.name) != 0 ||
        strcasecmp(type, InfoTextResource.type) != 0) {
        Fail(ENOENT);
        return nullptr;
    }
    return const_cast<Resource *>(&InfoTextResource);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return resource; }

LPVOID LockResource(HGLOBAL resource)
{
    if (resource == nullptr)
        return nullptr;
    return const_cast<unsigned char *>(static_cast<const Resource *>(resource)->bytes);
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    return resource != nullptr ? *static_cast<const Resource *>(resource)->size : 0;
}

HINSTANCE ShellExecuteA(HWND, LPCSTR, LPCSTR file, LPCSTR, LPCSTR, int)
{
    // The desktop's opener, started and not waited for.
    char *arguments[] = {const_cast<char *>("xdg-open"), const_cast<char *>(file), nullptr};
    pid_t child;
    if (!StartHelper(&child, "xdg-open", true, arguments, -1))
        return reinterpret_cast<HINSTANCE>(uintptr_t(2)); // ERROR_FILE_NOT_FOUND
    return reinterpret_cast<HINSTANCE>(uintptr_t(33));
}

namespace {
sigjmp_buf ResumePoint;
volatile sig_atomic_t Guarding;

// A read of a mapped page that the file no longer covers, or that the disk
// cannot deliver, raises SIGBUS at the access.
void ReadFault(int)
{
    if (Guarding)
        siglongjmp(ResumePoint, 1);
    signal(SIGBUS, SIG_DFL);
    raise(SIGBUS);
}
} // namespace

BOOL GuardedRead(void (*read)(void *argument), void *argument)
{
    struct sigaction guard = {}, previous;
    guard.sa_handler = ReadFault;
    sigemptyset(&guard.sa_mask);
    sigaction(SIGBUS, &guard, &previous);
    BOOL complete = TRUE;
    if (sigsetjmp(ResumePoint, 1) == 0) {
        Guarding = 1;
        read(argument);
    } else {
        complete = FALSE;
    }
    Guarding = 0;
    sigaction(SIGBUS, &previous, nullptr);
    if (!complete)
        LastError = ERROR_READ_FAULT;
    return complete;
}

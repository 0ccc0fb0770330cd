// Putting a written file in place: the file that CreateFileA created, kept
// until MoveFileExA or ReplaceFileA renames it or DeleteFileA removes it;
// ResolvePath and GetCurrentProcessId, from which the names of the signature
// file and its temporary file are made; MayWrite; and Sleep.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix_layer.h"

namespace {

// The file this layer created last (CreateFileA with CREATE_NEW), until it is
// renamed or deleted. Its descriptor is kept past CloseHandle, so that what a
// replace carries over to it goes through the descriptor, never through its
// name, which anyone who can write the directory could swap for a link to
// another file in between. Meanwhile the signals that end a program wait,
// so that it never ends with the file left behind.
struct Created {
    int fd; // -1: none
    char name[PATH_MAX];
    sigset_t mask; // the signal mask before it was created
};
Created Made = {-1, {}, {}};

// The kept file when name is its name; nullptr otherwise.
Created *Kept(const char *name)
{
    return Made.fd >= 0 && strcmp(Made.name, name) == 0 ? &Made : nullptr;
}

// Done with the created file: a signal that came meanwhile arrives now.
void Release()
{
    if (Made.fd < 0)
        return;
    close(Made.fd);
    Made.fd = -1;
    sigprocmask(SIG_SETMASK, &Made.mask, nullptr);
}

} // namespace

void KeepCreated(int fd, const char *name)
{
    Release();
    Made.fd = dup(fd);
    if (Made.fd < 0)
        return; // then never renamed: MoveFileExA and ReplaceFileA refuse it
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, &Made.mask);
    strncpy(Made.name, name, sizeof Made.name - 1);
}

namespace {

// Gives the new file what the old one had, through the descriptors alone:
// its owner and group where the caller may set them (root may; anyone may
// keep a group of their own), its permissions, and its extended attributes
// (access lists and labels among them) where the file system takes them.
// Set-user-ID and the like are not carried over: a signature file has no use
// for them.
int CarryOver(int from, int to)
{
    struct stat status;
    if (fstat(from, &status) != 0)
        return errno;
    if (fchown(to, status.st_uid, status.st_gid) != 0 &&
        fchown(to, uid_t(-1), status.st_gid) != 0) {
        // Not the caller's to give: the new file stays the caller's own.
    }
    if (fchmod(to, status.st_mode & 0777) != 0)
        return errno;
    char names[4096];
    ssize_t listed = flistxattr(from, names, sizeof names);
    for (ssize_t at = 0; at < listed; at += ssize_t(strlen(names + at)) + 1) {
        char value[4096];
        ssize_t size = fgetxattr(from, names + at, value, sizeof value);
        if (size >= 0)
            fsetxattr(to, names + at, value, size_t(size), 0);
    }
    return 0;
}

// Renames the created file, which must still be the file under its name, to
// replaced. replace false: never over an existing file.
BOOL RenameCreated(const Created *created, LPCSTR replaced, bool replace)
{
    struct stat named, kept;
    if (lstat(created->name, &named) != 0)
        return Fail(errno);
    // Someone put another file under the temporary name.
    if (fstat(created->fd, &kept) != 0 || named.st_dev != kept.st_dev ||
        named.st_ino != kept.st_ino)
        return Fail(EEXIST);
    int done = replace ? rename(created->name, replaced)
                       : renameat2(AT_FDCWD, created->name, AT_FDCWD, replaced, RENAME_NOREPLACE);
    if (done != 0)
        return Fail(errno);
    Release();
    return TRUE;
}

} // namespace

// Puts a file this layer created in the place of none: never over a file
// that is there. Without MOVEFILE_REPLACE_EXISTING only; replacing is
// ReplaceFileA's, which keeps what the old file had.
BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags)
{
    const Created *created = Kept(existing);
    if (created == nullptr || (flags & MOVEFILE_REPLACE_EXISTING))
        return Fail(EINVAL);
    return RenameCreated(created, replaced, false);
}

// Replaces a file with one this layer created, as Windows does, and only
// where a write into the old file would have been allowed: the caller's
// effective identity may open it for writing, and, as Windows refuses, never
// a file without any write bit, even for a user whose rights would allow it
// (root). A link in its place is replaced itself, never followed; a
// directory, a FIFO, a device or a socket is not replaced. The new file
// keeps the old one's owner, group, permissions and extended attributes.
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR, DWORD, LPVOID, LPVOID)
{
    const Created *created = Kept(replacement);
    if (created == nullptr)
        return Fail(EINVAL);
    struct stat status;
    if (lstat(replaced, &status) != 0)
        return Fail(errno);
    if (!S_ISLNK(status.st_mode)) {
        if (S_ISDIR(status.st_mode))
            return Fail(EISDIR);
        if (!S_ISREG(status.st_mode))
            return Fail(EINVAL);
        if ((status.st_mode & 0222) == 0)
            return Fail(EACCES);
        int old = open(replaced, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (old < 0)
            return Fail(errno);
        int code = CarryOver(old, created->fd);
        close(old);
        if (code != 0)
            return Fail(code);
    }
    return RenameCreated(created, replaced, true);
}

BOOL DeleteFileA(LPCSTR name)
{
    bool created = Kept(name) != nullptr;
    BOOL deleted = unlink(name) == 0 ? TRUE : Fail(errno);
    if (created)
        Release();
    return deleted;
}

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

void Sleep(DWORD milliseconds)
{
    struct timespec rest = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

BOOL ResolvePath(LPCSTR path, LPSTR full, DWORD size)
{
    size_t length = strlen(path);
    if (length >= PATH_MAX || length >= size)
        return FALSE;
    memcpy(full, path, length + 1);
    return TRUE;
}

// ReplaceFileA here opens the old file for writing itself, by the caller's
// effective identity, before it replaces it.
BOOL MayWrite(LPCSTR) { return TRUE; }

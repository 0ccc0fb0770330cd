// Files and views: CreateFileA, GetFileSize, GetFileType, GetFileTime,
// GetFileAttributesA, ReadFile, CreateFileMappingA, MapViewOfFile,
// UnmapViewOfFile, CloseHandle, WriteFile, FlushFileBuffers, MoveFileExA,
// ReplaceFileA and DeleteFileA over file descriptors and mmap; Sleep and
// GetCurrentProcessId; and the guard for reads of a view. Handles are small
// numbers into fixed tables, so the layer keeps no heap of its own.

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "platform/posix_layer.h"

namespace {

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

void Keep(int fd, const char *name)
{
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

// A new file only, which can be no link, FIFO or device.
int CheckNew(const struct stat &status) { return S_ISREG(status.st_mode) ? 0 : EINVAL; }

// Only a regular file or a disk (a block device) has bytes to map: a
// directory gives its own error; a terminal, a FIFO, a socket or another
// character device is not a file to sign.
int CheckToSign(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) ? 0 : EINVAL;
}

// Opens name and keeps it when check, given the open file, returns 0;
// otherwise fails with check's errno.
HANDLE OpenChecked(LPCSTR name, int flags, int (*check)(const struct stat &status))
{
    int fd = open(name, flags | O_CLOEXEC, 0666);
    if (fd < 0) {
        Fail(errno);
        return INVALID_HANDLE_VALUE;
    }
    struct stat status;
    int code = fstat(fd, &status) != 0 ? errno : check(status);
    if (code != 0) {
        close(fd);
        Fail(code);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE handle = NewHandle(Kind::File, fd);
    return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
}

// The file to sign. What is no file to sign is refused by its name before it
// is opened: opening alone has effects on some (a terminal becomes the
// controlling terminal of a process that has none; a FIFO's writer is let
// go; a watchdog starts counting). Opened without becoming the controlling
// terminal and without waiting for a FIFO's writer, should the name have
// been swapped in between; the check of the open file then refuses it.
HANDLE OpenToSign(LPCSTR name)
{
    struct stat status;
    int code = stat(name, &status) != 0 ? errno : CheckToSign(status);
    if (code != 0) {
        Fail(code);
        return INVALID_HANDLE_VALUE;
    }
    return OpenChecked(name, O_RDONLY | O_NONBLOCK | O_NOCTTY, CheckToSign);
}

HANDLE CreateNew(LPCSTR name)
{
    HANDLE file = OpenChecked(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, CheckNew);
    if (file != INVALID_HANDLE_VALUE) {
        Release();
        Keep(Find(file, Kind::File)->fd, name);
    }
    return file;
}

} // namespace

// FILE_FLAG_SEQUENTIAL_SCAN gets no POSIX_FADV_SEQUENTIAL: the file is only
// ever mapped, and its views give their own hints (MapViewOfFile); the
// doubled read-ahead window made the digest of a mapped file from disk
// slower, and unsteadily so.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE)
{
    if (access == GENERIC_READ && disposition == OPEN_EXISTING)
        return OpenToSign(name);
    if (access == GENERIC_WRITE && disposition == CREATE_NEW)
        return CreateNew(name);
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
    // A disk tells its size by where it ends.
    if (S_ISBLK(status.st_mode)) {
        off_t end = lseek(object->fd, 0, SEEK_END);
        if (end < 0 || lseek(object->fd, 0, SEEK_SET) != 0) {
            Fail(errno);
            return INVALID_FILE_SIZE;
        }
        size = uint64_t(end);
    }
    if (sizeHigh != nullptr)
        *sizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

DWORD GetFileType(HANDLE file)
{
    Object *object = Find(file, Kind::File);
    struct stat status;
    if (object == nullptr || fstat(object->fd, &status) != 0) {
        Fail(object == nullptr ? EBADF : errno);
        return FILE_TYPE_UNKNOWN;
    }
    if (S_ISCHR(status.st_mode))
        return FILE_TYPE_CHAR;
    if (S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode))
        return FILE_TYPE_PIPE;
    return S_ISREG(status.st_mode) || S_ISBLK(status.st_mode) ? FILE_TYPE_DISK : FILE_TYPE_UNKNOWN;
}

// The time of the last write is the status change time: it moves with every
// write and every change of size, and unlike the modification time no
// writer can set it back.
BOOL GetFileTime(HANDLE file, FILETIME *creation, FILETIME *access, FILETIME *write)
{
    Object *object = Find(file, Kind::File);
    struct stat status;
    if (object == nullptr || fstat(object->fd, &status) != 0)
        return Fail(object == nullptr ? EBADF : errno);
    // Hundreds of nanoseconds since 1601, as Windows counts.
    constexpr uint64_t From1601 = 11644473600;
    uint64_t changed = (uint64_t(status.st_ctim.tv_sec) + From1601) * 10000000 +
                       uint64_t(status.st_ctim.tv_nsec) / 100;
    FILETIME time = {DWORD(changed), DWORD(changed >> 32)};
    FILETIME *wanted[] = {creation, access, write};
    for (FILETIME *each : wanted) {
        if (each != nullptr)
            *each = time;
    }
    return TRUE;
}

// What Windows would say of the file, without following a link, as Windows
// does not: read-only where it has no write bit at all; a link is a reparse
// point; a FIFO, a socket or a device is a device, no file to read.
DWORD GetFileAttributesA(LPCSTR name)
{
    struct stat status;
    if (lstat(name, &status) != 0) {
        Fail(errno);
        return INVALID_FILE_ATTRIBUTES;
    }
    if (S_ISDIR(status.st_mode))
        return FILE_ATTRIBUTE_DIRECTORY;
    if (S_ISLNK(status.st_mode))
        return FILE_ATTRIBUTE_REPARSE_POINT;
    if (!S_ISREG(status.st_mode))
        return FILE_ATTRIBUTE_DEVICE;
    return (status.st_mode & 0222) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// Reads until length bytes or the end of the file, as ReadFile does on a
// disk file; *read says how many came.
BOOL ReadFile(HANDLE file, LPVOID data, DWORD length, DWORD *read, LPOVERLAPPED)
{
    Object *object = Find(file, Kind::File);
    if (read != nullptr)
        *read = 0;
    if (object == nullptr)
        return Fail(EBADF);
    char *bytes = static_cast<char *>(data);
    DWORD done = 0;
    while (done < length) {
        ssize_t count = ::read(object->fd, bytes + done, length - done);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return Fail(errno);
        if (count == 0)
            break;
        done += DWORD(count);
        if (read != nullptr)
            *read = done;
    }
    return TRUE;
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

namespace {

View *FreeView()
{
    for (View &view : Views) {
        if (view.address == nullptr)
            return &view;
    }
    return nullptr;
}

// The length of a view "to the end" from offset, or the errno that refuses
// it. Nothing to map fails, as for an empty file on Windows; with the file
// system's own refusal where it has one (a pseudo-file under /proc can never
// be mapped).
int LengthToEnd(int fd, off_t offset, SIZE_T *length)
{
    struct stat status;
    if (fstat(fd, &status) != 0)
        return errno;
    *length = status.st_size > offset ? SIZE_T(status.st_size - offset) : 0;
    if (*length != 0)
        return 0;
    void *probe = mmap(nullptr, 1, PROT_READ, MAP_SHARED, fd, offset);
    if (probe == MAP_FAILED)
        return errno;
    munmap(probe, 1);
    return EINVAL;
}

// The sequential hint, and the next view's range asked for now without
// waiting for it: the disk reads ahead while this view is digested, so that
// the disk and the digest overlap. Populating the view here would make the
// digest wait for all of it first; leaving the read-ahead to the faults
// alone made the digest from disk unsteady, often half again slower
// (measured on Linux 6.18). Both hints may be refused at no cost, and the
// range may lie past the end of the file; a page that cannot be read faults
// at the digest's access, where it is caught.
void ReadAhead(int fd, void *address, off_t offset, SIZE_T length)
{
    madvise(address, length, MADV_SEQUENTIAL);
    posix_fadvise(fd, offset + off_t(length), off_t(length), POSIX_FADV_WILLNEED);
}

} // namespace

LPVOID MapViewOfFile(HANDLE mapping, DWORD, DWORD offsetHigh, DWORD offsetLow, SIZE_T length)
{
    Object *object = Find(mapping, Kind::Mapping);
    View *slot = FreeView();
    off_t offset = off_t(uint64_t(offsetHigh) << 32 | offsetLow);
    int code = object == nullptr ? EBADF : slot == nullptr ? ENOMEM : 0;
    if (code == 0 && length == 0)
        code = LengthToEnd(object->fd, offset, &length);
    void *address = MAP_FAILED;
    if (code == 0) {
        address = mmap(nullptr, length, PROT_READ, MAP_SHARED, object->fd, offset);
        if (address == MAP_FAILED)
            code = errno;
    }
    if (code != 0) {
        Fail(code);
        return nullptr;
    }
    ReadAhead(object->fd, address, offset, length);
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

BOOL FlushFileBuffers(HANDLE file)
{
    Object *object = Find(file, Kind::File);
    if (object == nullptr)
        return Fail(EBADF);
    return fsync(object->fd) == 0 ? TRUE : Fail(errno);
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
        Fail(ERROR_READ_FAULT);
    return complete;
}

// MapViewOfFile already asks for the next view's range as it maps a view.
void PrefetchView(HANDLE, DWORD, DWORD, SIZE_T) {}

// ReplaceFileA here opens the old file for writing itself, by the caller's
// effective identity, before it replaces it.
BOOL MayWrite(LPCSTR) { return TRUE; }

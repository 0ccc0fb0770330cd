// Files: CreateFileA, GetFileSize, GetFileType, GetFileTime,
// GetFileAttributesA, ReadFile, WriteFile, FlushFileBuffers and CloseHandle
// over file descriptors. Handles are small numbers into a fixed table, so the
// layer keeps no heap of its own.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_layer.h"

namespace {

// A run holds at most the file to sign, its mapping and the signature file.
struct Object {
    HandleKind kind;
    int fd;
};
Object Objects[8];

Object *Find(HANDLE handle, HandleKind kind)
{
    uintptr_t index = reinterpret_cast<uintptr_t>(handle);
    if (index == 0 || index > sizeof Objects / sizeof Objects[0])
        return nullptr;
    Object *object = &Objects[index - 1];
    return object->kind == kind ? object : nullptr;
}

} // namespace

HANDLE NewHandle(HandleKind kind, int fd)
{
    for (unsigned i = 0; i < sizeof Objects / sizeof Objects[0]; i++) {
        if (Objects[i].kind == HandleKind::Free) {
            Objects[i] = {kind, fd};
            return reinterpret_cast<HANDLE>(uintptr_t(i + 1));
        }
    }
    close(fd);
    Fail(EMFILE);
    return nullptr;
}

int HandleFd(HANDLE handle, HandleKind kind)
{
    const Object *object = Find(handle, kind);
    return object != nullptr ? object->fd : -1;
}

namespace {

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
    HANDLE handle = NewHandle(HandleKind::File, fd);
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
    if (file != INVALID_HANDLE_VALUE)
        KeepCreated(Find(file, HandleKind::File)->fd, name);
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
    Object *object = Find(file, HandleKind::File);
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
    Object *object = Find(file, HandleKind::File);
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
    Object *object = Find(file, HandleKind::File);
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
    Object *object = Find(file, HandleKind::File);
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

BOOL CloseHandle(HANDLE handle)
{
    Object *object = Find(handle, HandleKind::File);
    if (object == nullptr)
        object = Find(handle, HandleKind::Mapping);
    if (object == nullptr)
        return Fail(EBADF);
    close(object->fd);
    object->kind = HandleKind::Free;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, DWORD *written, LPOVERLAPPED)
{
    Object *object = Find(file, HandleKind::File);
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
    Object *object = Find(file, HandleKind::File);
    if (object == nullptr)
        return Fail(EBADF);
    return fsync(object->fd) == 0 ? TRUE : Fail(errno);
}

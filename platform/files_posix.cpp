// Files and views: CreateFileA, GetFileSize, CreateFileMappingA,
// MapViewOfFile, UnmapViewOfFile, CloseHandle and WriteFile over file
// descriptors and mmap, and the guard for reads of a view. Handles are small
// numbers into fixed tables, so the layer keeps no heap of its own.

#include <csetjmp>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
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

// A new file only, which can be no link, FIFO or device.
int CheckNew(const struct stat &status) { return S_ISREG(status.st_mode) ? 0 : EINVAL; }

// Only a regular file has a size to map: a directory gives its own error,
// anything else (a FIFO, a device) is not a file to sign.
int CheckToSign(const struct stat &status)
{
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    return S_ISREG(status.st_mode) ? 0 : EINVAL;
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

} // namespace

// FILE_FLAG_SEQUENTIAL_SCAN gets no POSIX_FADV_SEQUENTIAL: the file is only
// ever mapped, and its views give their own hints (MapViewOfFile); the
// doubled read-ahead window made the digest of a mapped file from disk
// slower, and unsteadily so.
HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition,
                   DWORD, HANDLE)
{
    if (access == GENERIC_READ && disposition == OPEN_EXISTING) {
        // Not blocking on a FIFO that has no writer; the check turns it away.
        return OpenChecked(name, O_RDONLY | O_NONBLOCK, CheckToSign);
    }
    if (access == GENERIC_WRITE && disposition == CREATE_NEW)
        return OpenChecked(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, CheckNew);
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

// A regular file is a disk file, but for one kind: a pseudo-file of the
// system (under /proc) reports a size of 0 whatever it holds. Only a file
// whose first read finds its end is really empty.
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
    if (!S_ISREG(status.st_mode))
        return FILE_TYPE_UNKNOWN;
    if (status.st_size == 0) {
        char byte;
        ssize_t got = pread(object->fd, &byte, 1, 0);
        if (got != 0) {
            Fail(got < 0 ? errno : NO_ERROR);
            return FILE_TYPE_UNKNOWN;
        }
    }
    return FILE_TYPE_DISK;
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
        if (length == 0) {
            // Nothing to map, which fails as for an empty file on Windows;
            // with the file system's own refusal where it has one (a
            // pseudo-file under /proc can never be mapped).
            void *probe = mmap(nullptr, 1, PROT_READ, MAP_SHARED, object->fd, offset);
            if (probe == MAP_FAILED) {
                Fail(errno);
                return nullptr;
            }
            munmap(probe, 1);
            Fail(EINVAL);
            return nullptr;
        }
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
    // The sequential hint, and the next view's range asked for now without
    // waiting for it: the disk reads ahead while this view is digested, so
    // that the disk and the digest overlap. Populating the view here would
    // make the digest wait for all of it first; leaving the read-ahead to the
    // faults alone made the digest from disk unsteady, often half again
    // slower (measured on Linux 6.18). Both hints may be refused at no cost,
    // and the range may lie past the end of the file; a page that cannot be
    // read faults at the digest's access, where it is caught.
    madvise(address, length, MADV_SEQUENTIAL);
    posix_fadvise(object->fd, offset + off_t(length), off_t(length), POSIX_FADV_WILLNEED);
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

// rename, which replaces a link itself and never what it points to, with
// what Windows refuses and rename would not: a read-only file is not
// replaced, even for a user whose rights would allow it (root); nor is a
// FIFO, a device or a socket. A regular file that is replaced passes its
// permissions on, as a write into it would have kept them.
BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags)
{
    struct stat status;
    if (lstat(replaced, &status) == 0) {
        if (!(flags & MOVEFILE_REPLACE_EXISTING))
            return Fail(EEXIST);
        if (S_ISDIR(status.st_mode))
            return Fail(EISDIR);
        if (S_ISREG(status.st_mode)) {
            if ((status.st_mode & 0222) == 0)
                return Fail(EACCES);
            chmod(existing, status.st_mode & 0777);
        } else if (!S_ISLNK(status.st_mode)) {
            return Fail(EINVAL);
        }
    }
    return rename(existing, replaced) == 0 ? TRUE : Fail(errno);
}

BOOL DeleteFileA(LPCSTR name) { return unlink(name) == 0 ? TRUE : Fail(errno); }

DWORD GetCurrentProcessId() { return DWORD(getpid()); }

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

// Views of a file: CreateFileMappingA, MapViewOfFile, UnmapViewOfFile and
// PrefetchView over mmap, and the guard for reads of a view (GuardedRead).
// Views are kept in a fixed table, so the layer keeps no heap of its own.

#include <csetjmp>
#include <csignal>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/posix_layer.h"

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCSTR)
{
    int opened = HandleFd(file, HandleKind::File);
    if (opened < 0) {
        Fail(EBADF);
        return nullptr;
    }
    // The mapping outlives a close of the file, as on Windows.
    int fd = dup(opened);
    if (fd < 0) {
        Fail(errno);
        return nullptr;
    }
    return NewHandle(HandleKind::Mapping, fd);
}

namespace {

struct View {
    void *address;
    size_t length;
};
View Views[4];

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
    int fd = HandleFd(mapping, HandleKind::Mapping);
    View *slot = FreeView();
    off_t offset = off_t(uint64_t(offsetHigh) << 32 | offsetLow);
    int code = fd < 0 ? EBADF : slot == nullptr ? ENOMEM : 0;
    if (code == 0 && length == 0)
        code = LengthToEnd(fd, offset, &length);
    void *address = MAP_FAILED;
    if (code == 0) {
        address = mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, offset);
        if (address == MAP_FAILED)
            code = errno;
    }
    if (code != 0) {
        Fail(code);
        return nullptr;
    }
    ReadAhead(fd, address, offset, length);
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

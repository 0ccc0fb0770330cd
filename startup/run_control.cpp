#include "startup/run_control.h"

#include "dialogue/dialogue.h"
#include "digest/signature.h"
#include "platform/platform.h"
#include "startup/command_line.h"

namespace {

// A 32-bit process cannot map a file of gigabytes as one view, so larger
// files pass through views of this size, each released once digested: the
// memory used stays the same for a file of any size. Small enough that only
// a few MiB are ever resident; large enough that mapping costs nothing next
// to the digest and that the large pages of the page cache are mapped whole
// (measured: 4 MiB as fast as 32 MiB from memory and from disk; 1 MiB no
// faster, 8 MiB slower from disk). A multiple of the allocation
// granularity, as view offsets must be.
constexpr uint64_t ViewSize = uint64_t(4) << 20;

struct ViewRead {
    DigestContext *context;
    const void *view;
    uint32_t length;
};

void AbsorbView(void *argument)
{
    ViewRead *read = static_cast<ViewRead *>(argument);
    DigestUpdate(read->context, read->view, read->length);
}

// What is asked of the file before its bytes are read and again after.
struct FileState {
    uint64_t size;
    FILETIME written;
};

// False, with the last error set, when the size cannot be read. The time is
// not tested: where it cannot be read it stays zero, and the size alone
// tells a change.
bool TakeState(HANDLE file, FileState *state)
{
    DWORD sizeHigh = 0;
    SetLastError(NO_ERROR);
    DWORD sizeLow = GetFileSize(file, &sizeHigh);
    if (sizeLow == INVALID_FILE_SIZE && GetLastError() != NO_ERROR)
        return false;
    state->size = uint64_t(sizeHigh) << 32 | sizeLow;
    state->written = {0, 0};
    GetFileTime(file, nullptr, nullptr, &state->written);
    return true;
}

// A file cut, grown or written while it was read gave bytes of neither its
// old content nor its new one (a cut inside the last page reads as zeros,
// with no fault): its digest is nobody's signature. Windows refuses to
// shorten a mapped file; other systems, and Wine, do not. False, with the
// last error set, when the file is not as it was before.
bool Unchanged(HANDLE file, const FileState &before)
{
    FileState after;
    if (!TakeState(file, &after))
        return false;
    if (after.size == before.size && after.written.dwLowDateTime == before.written.dwLowDateTime &&
        after.written.dwHighDateTime == before.written.dwHighDateTime)
        return true;
    SetLastError(ERROR_FILE_INVALID);
    return false;
}

// An empty disk file cannot be mapped; it is the empty message. Anything
// else that gives no size (a device, or a pseudo-file of the system whose
// size says nothing of what it holds, as a first read shows) takes the
// mapping route, whose failure is reported: it must never pass for the
// empty message.
bool IsEmptyFile(HANDLE file, uint64_t size)
{
    if (size != 0 || GetFileType(file) != FILE_TYPE_DISK)
        return false;
    char byte;
    DWORD got = 0;
    return ReadFile(file, &byte, 1, &got, nullptr) && got == 0;
}

// Maps the view at offset, digests it and releases it. False, reported,
// when it cannot be mapped or read.
bool DigestView(HANDLE mapping, uint64_t offset, uint64_t size, DigestContext *context)
{
    uint64_t rest = size - offset;
    uint32_t length = uint32_t(rest < ViewSize ? rest : ViewSize);
    // The view is asked for the length that will be digested, never "to the
    // end": a file that shrank since its size was taken would give a shorter
    // view than the digest reads. Length 0, for a file that gave no size, is
    // "to the end", and fails.
    LPVOID view = MapViewOfFile(mapping, FILE_MAP_READ, DWORD(offset >> 32), DWORD(offset), length);
    if (view == nullptr) {
        ReportLastError();
        return false;
    }
    // The next view's part of the file is asked for now, so that the disk
    // reads it while this one is digested.
    uint64_t next = offset + ViewSize;
    if (next < size)
        PrefetchView(mapping, DWORD(next >> 32), DWORD(next),
                     SIZE_T(size - next < ViewSize ? size - next : ViewSize));
    ViewRead read = {context, view, length};
    BOOL complete = GuardedRead(AbsorbView, &read);
    if (!complete)
        ReportLastError();
    UnmapViewOfFile(view);
    return complete;
}

// Digests size bytes of the file view by view. False, reported, on failure.
bool DigestViews(HANDLE file, uint64_t size, DigestContext *context)
{
    // Not tested here: a failed mapping surfaces at the view, with the view's
    // own error.
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    bool complete = true;
    uint64_t offset = 0;
    do {
        complete = DigestView(mapping, offset, size, context);
        offset += ViewSize;
    } while (complete && offset < size);
    if (mapping != nullptr)
        CloseHandle(mapping);
    return complete;
}

// Digests the open file into SignatureText. On failure reports it and
// returns false, with everything but the file released.
bool DigestFile(HANDLE file)
{
    FileState before;
    if (!TakeState(file, &before)) {
        ReportLastError();
        return false;
    }
    DigestContext context;
    DigestInit(&context);
    if (!IsEmptyFile(file, before.size) && !DigestViews(file, before.size, &context))
        return false;
    if (!Unchanged(file, before)) {
        ReportLastError();
        return false;
    }
    uint8_t digest[DigestLength];
    DigestFinal(digest, &context);
    WriteSignature(digest);
    return true;
}

void SignFile(const char *fileName, int askUser)
{
    HANDLE file = CreateFileA(fileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ReportLastError();
        return;
    }
    bool signedFile = DigestFile(file);
    CloseHandle(file);
    // The signed file is released before the user is asked anything.
    if (signedFile)
        PresentResult(fileName, askUser);
}

} // namespace

int AppMain(char *argument) { return CarryOut(InterpretArgument(argument)); }

int CarryOut(const RunRequest &request)
{
    if (request.kind == RunKind::Information)
        ShowInformation();
    else
        SignFile(request.fileName, request.askUser);
    return 0;
}

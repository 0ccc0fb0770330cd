// What the Windows build needs beyond the system's own DLLs: the guard for
// reads of a mapped view, the read-ahead of a view, the test of a path's
// length, and the memory routines that the compiler calls, since there is no
// C runtime to supply them.

#include "platform/platform.h"

namespace {

// Where a faulting read resumes: __builtin_setjmp's frame pointer, resume
// address and stack pointer, in that order.
void *ResumePoint[5];
volatile LONG Guarding;

// Whether the fault is a read of a page of a mapped file. Wine raises a read
// past the end of a file that shrank under its mapping as an access
// violation there, not as an in-page error.
bool IsMappedRead(const EXCEPTION_RECORD *record)
{
    if (record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record->NumberParameters < 2 ||
        record->ExceptionInformation[0] != 0)
        return false;
    MEMORY_BASIC_INFORMATION region;
    return VirtualQuery(reinterpret_cast<void *>(record->ExceptionInformation[1]), &region,
                        sizeof region) == sizeof region &&
           region.Type == MEM_MAPPED && region.State == MEM_COMMIT;
}

// A read of a mapped view that the system cannot satisfy (the file shrank,
// the disk or the network failed) raises EXCEPTION_IN_PAGE_ERROR at the
// access. Resume at the guard instead of ending the process.
LONG CALLBACK ReadFaultHandler(EXCEPTION_POINTERS *exception)
{
    const EXCEPTION_RECORD *record = exception->ExceptionRecord;
    if (!Guarding || (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR && !IsMappedRead(record)))
        return EXCEPTION_CONTINUE_SEARCH;
    CONTEXT *context = exception->ContextRecord;
    context->Ebp = reinterpret_cast<DWORD>(ResumePoint[0]);
    context->Eip = reinterpret_cast<DWORD>(ResumePoint[1]);
    context->Esp = reinterpret_cast<DWORD>(ResumePoint[2]);
    return EXCEPTION_CONTINUE_EXECUTION;
}

} // namespace

BOOL GuardedRead(void (*read)(void *argument), void *argument)
{
    PVOID handler = AddVectoredExceptionHandler(1, ReadFaultHandler);
    BOOL complete = TRUE;
    if (__builtin_setjmp(ResumePoint) == 0) {
        Guarding = 1;
        read(argument);
    } else {
        complete = FALSE;
    }
    Guarding = 0;
    RemoveVectoredExceptionHandler(handler);
    if (!complete)
        SetLastError(ERROR_READ_FAULT);
    return complete;
}

BOOL ResolvePath(LPCSTR path, LPSTR full, DWORD size)
{
    // Both counts are 0 on failure, which the unsigned comparisons take for
    // the largest count: past any limit.
    DWORD length = GetFullPathNameA(path, size, full, nullptr);
    if (length - 1 >= size - 1)
        return FALSE;
    DWORD units = DWORD(MultiByteToWideChar(CP_ACP, 0, full, -1, nullptr, 0));
    return units - 1 < MAX_PATH;
}

BOOL MayWrite(LPCSTR name)
{
    HANDLE file =
        CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    CloseHandle(file);
    return TRUE;
}

void PrefetchView(HANDLE mapping, DWORD offsetHigh, DWORD offsetLow, SIZE_T length)
{
    // A mapped file is otherwise read as its pages are first touched, a
    // cluster at a time, with none of the read-ahead that a sequential
    // ReadFile gets. Windows 8 and later can be asked for a whole range at
    // once; looked up here, since Vista and 7 lack it and must still run the
    // program. The range stays in the system's cache once its view is gone.
    FARPROC found = GetProcAddress(GetModuleHandleA("kernel32"), "PrefetchVirtualMemory");
    if (found == nullptr)
        return;
    auto prefetch =
        reinterpret_cast<decltype(&PrefetchVirtualMemory)>(reinterpret_cast<void (*)()>(found));
    DWORD lastError = GetLastError();
    LPVOID view = MapViewOfFile(mapping, FILE_MAP_READ, offsetHigh, offsetLow, length);
    if (view != nullptr) {
        WIN32_MEMORY_RANGE_ENTRY range = {view, length};
        prefetch(GetCurrentProcess(), 1, &range, 0);
        UnmapViewOfFile(view);
    }
    SetLastError(lastError);
}

extern "C" {

void *memcpy(void *destination, const void *source, size_t length)
{
    unsigned char *to = static_cast<unsigned char *>(destination);
    const unsigned char *from = static_cast<const unsigned char *>(source);
    while (length--)
        *to++ = *from++;
    return destination;
}

void *memmove(void *destination, const void *source, size_t length)
{
    unsigned char *to = static_cast<unsigned char *>(destination);
    const unsigned char *from = static_cast<const unsigned char *>(source);
    if (to < from) {
        while (length--)
            *to++ = *from++;
    } else {
        while (length--)
            to[length] = from[length];
    }
    return destination;
}

void *memset(void *destination, int value, size_t length)
{
    unsigned char *to = static_cast<unsigned char *>(destination);
    while (length--)
        *to++ = static_cast<unsigned char>(value);
    return destination;
}

} // extern "C"

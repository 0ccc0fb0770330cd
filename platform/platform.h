#pragma once
// The operations of the operating system that Orvik rests on, under their
// Win32 names, types and values. The Windows build takes them from the
// system's headers; elsewhere our own layer provides them with the same
// contracts, and its last-error codes are errno values.

#if defined(_WIN32)

#include <windows.h>
#include <shellapi.h>

#else

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>

typedef int BOOL;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef size_t SIZE_T;
typedef void *HANDLE;
typedef void *HWND;
typedef void *HGLOBAL;
typedef void *HLOCAL;
typedef void *HMODULE;
typedef void *HINSTANCE;
typedef void *HRSRC;
typedef void *LPVOID;
typedef const void *LPCVOID;
typedef char *LPSTR;
typedef const char *LPCSTR;
typedef struct SecurityAttributes *LPSECURITY_ATTRIBUTES;
typedef struct Overlapped *LPOVERLAPPED;

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(intptr_t(-1)))
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFF;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD FILE_FLAG_SEQUENTIAL_SCAN = 0x08000000;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD FILE_MAP_READ = 0x04;
constexpr DWORD FILE_TYPE_UNKNOWN = 0;
constexpr DWORD FILE_TYPE_DISK = 1;
constexpr DWORD FILE_TYPE_CHAR = 2;
constexpr DWORD FILE_TYPE_PIPE = 3;
constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001;
// The longest path the system accepts, terminator included.
constexpr unsigned MAX_PATH = PATH_MAX;

constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_ICONWARNING = 0x00000030;
constexpr UINT MB_ICONINFORMATION = 0x00000040;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_TOPMOST = 0x00040000;
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT CF_TEXT = 1;

constexpr DWORD FORMAT_MESSAGE_ALLOCATE_BUFFER = 0x00000100;
constexpr DWORD FORMAT_MESSAGE_IGNORE_INSERTS = 0x00000200;
constexpr DWORD FORMAT_MESSAGE_FROM_SYSTEM = 0x00001000;
constexpr int SW_SHOWNORMAL = 1;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD NO_ERROR = 0;
constexpr DWORD ERROR_READ_FAULT = EIO;
constexpr DWORD ERROR_FILE_EXISTS = EEXIST;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = ENAMETOOLONG;

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
DWORD GetFileSize(HANDLE file, DWORD *sizeHigh);
DWORD GetFileType(HANDLE file);
HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES security, DWORD protect,
                          DWORD sizeHigh, DWORD sizeLow, LPCSTR name);
LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow,
                     SIZE_T length);
BOOL UnmapViewOfFile(LPCVOID view);
BOOL CloseHandle(HANDLE handle);
BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, DWORD *written, LPOVERLAPPED overlapped);
BOOL FlushFileBuffers(HANDLE file);
BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags);
BOOL DeleteFileA(LPCSTR name);
DWORD GetCurrentProcessId();

DWORD GetLastError();
void SetLastError(DWORD code);
DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD code, DWORD language, LPSTR buffer,
                     DWORD size, void *arguments);
HLOCAL LocalFree(HLOCAL memory);
UINT GetACP();

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style);

BOOL OpenClipboard(HWND owner);
BOOL EmptyClipboard();
HANDLE SetClipboardData(UINT format, HANDLE memory);
BOOL CloseClipboard();
HGLOBAL GlobalAlloc(UINT flags, SIZE_T size);
HGLOBAL GlobalFree(HGLOBAL memory);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);

// Reading back a saved signature opens it without keeping others from it.
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004;

// Stepping through text by the characters of the system's code page.
typedef unsigned char BYTE;
BOOL IsDBCSLeadByte(BYTE byte);

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL resource);
DWORD SizeofResource(HMODULE module, HRSRC resource);

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show);

// A file that changes while it is read, a save that keeps what the old
// signature file had and touches nothing else, and reading one back.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFF;
constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002;
constexpr DWORD FILE_ATTRIBUTE_SYSTEM = 0x00000004;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;
constexpr DWORD FILE_ATTRIBUTE_DEVICE = 0x00000040;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x00000400;
constexpr DWORD ERROR_ACCESS_DENIED = EACCES;
// The layer's own code, outside the errno values: the file's size or change
// time moved while its bytes were read.
constexpr DWORD ERROR_FILE_INVALID = 1006;

BOOL ReadFile(HANDLE file, LPVOID data, DWORD length, DWORD *read, LPOVERLAPPED overlapped);
BOOL GetFileTime(HANDLE file, FILETIME *creation, FILETIME *access, FILETIME *write);
DWORD GetFileAttributesA(LPCSTR name);
BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved);
void Sleep(DWORD milliseconds);

#endif

// Not a Win32 call: whether the character of path at index ends a folder,
// or on Windows a drive ("C:"). Elsewhere a backslash or a colon is part of
// a file's name.
#if defined(_WIN32)
constexpr bool EndsFolder(const char *path, unsigned index)
{
    return path[index] == '\\' || path[index] == '/' || (index == 1 && path[index] == ':');
}
#else
constexpr bool EndsFolder(const char *path, unsigned index) { return path[index] == '/'; }
#endif

// Not a Win32 call: the path as the system resolves it, into full (size
// characters), where it is within the system's limit for a path, counted as
// the system counts it: on Windows the full path (a relative one joined to
// the current folder) in UTF-16 units, terminator included, against
// MAX_PATH; elsewhere the path as given, in bytes, against PATH_MAX. FALSE
// when it is past the limit or does not fit.
BOOL ResolvePath(LPCSTR path, LPSTR full, DWORD size);

// Not a Win32 call: whether the caller could open the existing file name for
// writing (a link in its place is looked at itself), which replacing it must
// not exceed: Windows' ReplaceFile asks only for the right to delete it.
// FALSE, with the last error of the refusal, when it could not.
BOOL MayWrite(LPCSTR name);

// Not a Win32 call: runs read(argument), which reads a mapped view. Returns
// TRUE when it finished; FALSE, with the last error ERROR_READ_FAULT, when
// the view could not be read under it (the file shrank, the disk or the
// network failed), in which case read was abandoned where it stood.
BOOL GuardedRead(void (*read)(void *argument), void *argument);

// Not a Win32 call: asks the system to start reading into memory the part of
// the mapping that MapViewOfFile would give for the same arguments, without
// waiting for it, so that the disk reads it while the part before it is
// digested. Only a hint: where the system has no such request, or refuses
// it, nothing happens, and the last error is left as it was.
void PrefetchView(HANDLE mapping, DWORD offsetHigh, DWORD offsetLow, SIZE_T length);

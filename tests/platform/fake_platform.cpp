/*
 * Implements the platform's calls for tests: each call appends one line describing its arguments
 * to Calls and takes its result from Script, while a few file-scope counters carry state from one
 * call to the next within a test. Handles are fixed, distinct pointer values compared by identity,
 * so HandleName can print which object a call received. A name listed in Script.savedFiles sends
 * CreateFileA, ReadFile, GetFileType and GetFileAttributesA to that entry instead of to the file
 * to sign. Failing calls set LastError, so a later GetLastError sees the scripted code, and
 * ResetFake must run before each test, because Script, Calls, the counters and OpenedSaved
 * otherwise carry over.
 */
#include "tests/platform/fake_platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "digest/signature.h"

FakeScript Script;
std::vector<std::string> Calls;

namespace {

// Only the identity of these values matters: no call dereferences them, and HandleName turns them
// back into words in the recorded lines.
HANDLE const FileToSign = reinterpret_cast<HANDLE>(0x10);
HANDLE const Mapping = reinterpret_cast<HANDLE>(0x20);
HANDLE const SignatureFile = reinterpret_cast<HANDLE>(0x30);
HGLOBAL const ClipboardBlock = reinterpret_cast<HGLOBAL>(0x40);
HRSRC const InfoResource = reinterpret_cast<HRSRC>(0x50);
HANDLE const SavedHandle = reinterpret_cast<HANDLE>(0x60);

// The code GetLastError returns; only failing calls, SetLastError and DeleteFileA change it.
DWORD LastError;
// Memory of the most recent view. Each MapViewOfFile reassigns it, so a pointer from an earlier
// view may no longer point into it, and UnmapViewOfFile recognises only the latest one.
std::vector<unsigned char> ViewBytes;
// Counts MapViewOfFile calls so that Script.viewFailsAt can choose the failing one; for example,
// viewFailsAt 1 makes the second call return null.
int ViewsMapped;
// Advances only while Script.changes is set, so it counts the size queries made under that option.
int SizesAsked;
// Advances only while Script.timeMoves is set, adding one to each write time it reports.
int TimesAsked;
// The single clipboard block's contents. SetClipboardData records it by reading up to its first
// NUL.
char ClipboardMemory[64];
// FormatMessageA hands this out through its buffer argument, and LocalFree recognises it by
// address.
char ErrorText[] = "System text.\r\n";

// Lowercase hexadecimal with no prefix or padding; for example, 0x80000000 gives 80000000, and 24
// characters hold any 64-bit value.
std::string Hex(uint64_t value)
{
    char text[24];
    snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
    return text;
}

// Any value that is not one of the fake's own handles prints as its hex address; for example,
// handle 7 prints as handle 7.
std::string HandleName(const void *handle)
{
    if (handle == FileToSign)
        return "file";
    if (handle == Mapping)
        return "mapping";
    if (handle == SignatureFile)
        return "signature";
    if (handle == SavedHandle)
        return "saved";
    if (handle == nullptr)
        return "null";
    return "handle " + Hex(reinterpret_cast<uintptr_t>(handle));
}

void Record(const std::string &call) { Calls.push_back(call); }

// The saved file of that name in the script, and the one last opened.
const FakeScript::SavedFile *OpenedSaved;
// A linear search by exact name, so the first entry wins when a script lists a name twice. The
// returned pointer into Script.savedFiles stays valid only while that vector is unchanged.
const FakeScript::SavedFile *FindSaved(const std::string &name)
{
    for (const FakeScript::SavedFile &saved : Script.savedFiles) {
        if (saved.name == name)
            return &saved;
    }
    return nullptr;
}

} // namespace

// Clearing SignatureText as well means no test starts with a signature left over from another
// test.
void ResetFake()
{
    // Assigning a fresh FakeScript restores every default, such as a three-byte file holding abc
    // and no scripted errors.
    Script = FakeScript();
    Calls.clear();
    LastError = 0xDEAD; // a sentinel: whatever the program reports was set by a call
    ViewsMapped = 0;
    OpenedSaved = nullptr;
    SizesAsked = 0;
    TimesAsked = 0;
    memset(SignatureText, 0, sizeof SignatureText);
}

HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE templateFile)
{
    // Only the presence of security attributes or a template handle is recorded, as extra, since
    // their contents are never compared.
    Record("CreateFileA " + std::string(name) + " " + Hex(access) + " " + Hex(share) + " " +
           Hex(disposition) + " " + Hex(flags) + (security || templateFile ? " extra" : ""));
    // The checks run in a fixed order. A saved name wins first; then a write uses up one of
    // temporariesTaken with ERROR_FILE_EXISTS; then the scripted create or open error applies. For
    // example, temporariesTaken 2 makes the first two writes fail and lets the third reach
    // createError.
    if (const FakeScript::SavedFile *saved = FindSaved(name)) {
        if (access != GENERIC_READ || saved->openError != NO_ERROR) {
            LastError = access != GENERIC_READ ? 5 : saved->openError;
            return INVALID_HANDLE_VALUE;
        }
        // ReadFile and GetFileType on SavedHandle use this. A second saved open replaces it, so
        // only the last saved file opened can be read.
        OpenedSaved = saved;
        return SavedHandle;
    }
    if (access == GENERIC_WRITE && Script.temporariesTaken > 0) {
        Script.temporariesTaken--;
        LastError = ERROR_FILE_EXISTS;
        return INVALID_HANDLE_VALUE;
    }
    DWORD error = access == GENERIC_WRITE ? Script.createError : Script.openError;
    if (error != NO_ERROR) {
        LastError = error;
        return INVALID_HANDLE_VALUE;
    }
    return access == GENERIC_WRITE ? SignatureFile : FileToSign;
}

DWORD GetFileSize(HANDLE file, DWORD *sizeHigh)
{
    Record("GetFileSize " + HandleName(file) + (sizeHigh ? " high" : ""));
    if (Script.sizeError != NO_ERROR) {
        LastError = Script.sizeError;
        return INVALID_FILE_SIZE;
    }
    // With changes set, the first call reports Script.size and every later call reports one byte
    // less; for example, size 3 gives 3, then 2, then 2. The && keeps SizesAsked from moving
    // otherwise.
    uint64_t size = Script.size - (Script.changes && SizesAsked++ > 0 ? 1 : 0);
    // The high half is written only when a pointer is given. A size beyond 32 bits therefore
    // reaches a caller that passes none only as its low half.
    if (sizeHigh != nullptr)
        *sizeHigh = DWORD(size >> 32);
    return DWORD(size);
}

BOOL GetFileTime(HANDLE file, FILETIME *creation, FILETIME *access, FILETIME *write)
{
    Record("GetFileTime " + HandleName(file) + (creation || access ? " extra" : "") +
           (write ? " write" : ""));
    // The write time starts at a fixed value and, with timeMoves, rises by one on each call, so
    // two queries differ. Creation and access times are never written.
    if (write != nullptr)
        *write = {DWORD(0x1000 + (Script.timeMoves ? TimesAsked++ : 0)), 0x1d0};
    return TRUE;
}

BOOL ReadFile(HANDLE file, LPVOID data, DWORD length, DWORD *read, LPOVERLAPPED overlapped)
{
    Record("ReadFile " + HandleName(file) + " " + std::to_string(length) +
           (overlapped ? " overlapped" : ""));
    // A saved file answers from its scripted bytes, cut to the length asked. The copy always
    // starts at its first byte, so repeated reads return the same bytes.
    if (file == SavedHandle) {
        if (read == nullptr) {
            LastError = 6;
            return FALSE;
        }
        *read = DWORD(std::min<size_t>(length, OpenedSaved->bytes.size()));
        memcpy(data, OpenedSaved->bytes.data(), *read);
        return TRUE;
    }
    // The file to sign yields one 'x' per call only when holdsData is set; otherwise it succeeds
    // with zero bytes. This lets a test show data behind a reported size of zero.
    DWORD got = Script.holdsData && length > 0 ? 1 : 0;
    if (got != 0)
        *static_cast<char *>(data) = 'x';
    if (read != nullptr)
        *read = got;
    return TRUE;
}

DWORD GetFileType(HANDLE file)
{
    Record("GetFileType " + HandleName(file));
    if (file == SavedHandle)
        return OpenedSaved->fileType;
    return Script.fileType;
}

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD sizeHigh,
                          DWORD sizeLow, LPCSTR name)
{
    Record("CreateFileMappingA " + HandleName(file) + " " + Hex(protect) + " " + Hex(sizeHigh) +
           ":" + Hex(sizeLow) + (name ? " named" : ""));
    // Succeeds with the one Mapping handle whatever file is given; the protection and sizes are
    // only recorded.
    return Mapping;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T length)
{
    Record("MapViewOfFile " + HandleName(mapping) + " " + Hex(access) + " " + Hex(offsetHigh) +
           ":" + Hex(offsetLow) + " " + std::to_string(length));
    // The comparison happens before the increment, so viewFailsAt counts from 0, and its default
    // of -1 never matches.
    if (ViewsMapped++ == Script.viewFailsAt) {
        LastError = Script.viewError;
        return nullptr;
    }
    // A length of 0 means to the end, which is taken as Script.size. skipReads shrinks every view
    // to one byte, and GuardedRead then skips the reader as well.
    uint64_t bytes = length != 0 ? length : Script.size;
    if (Script.skipReads)
        bytes = 1;
    ViewBytes.assign(bytes, 0);
    // Only a size of exactly 3 gives content, abc; every other size leaves the view all zeros.
    if (Script.size == 3)
        memcpy(ViewBytes.data(), "abc", 3);
    return ViewBytes.data();
}

BOOL UnmapViewOfFile(LPCVOID view)
{
    // Records whether the pointer is the latest view, so unmapping any other pointer shows up as
    // other.
    Record(std::string("UnmapViewOfFile") + (view == ViewBytes.data() ? " view" : " other"));
    return TRUE;
}

BOOL CloseHandle(HANDLE handle)
{
    Record("CloseHandle " + HandleName(handle));
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID data, DWORD length, DWORD *written, LPOVERLAPPED overlapped)
{
    // The written bytes go into the record as text, so a test can compare exactly what was
    // written.
    Record("WriteFile " + HandleName(file) + " " +
           std::string(static_cast<const char *>(data), length) +
           (overlapped ? " overlapped" : ""));
    if (Script.writeError != NO_ERROR) {
        LastError = Script.writeError;
        return FALSE;
    }
    if (written != nullptr)
        *written = length;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE file)
{
    Record("FlushFileBuffers " + HandleName(file));
    if (Script.flushError != NO_ERROR) {
        LastError = Script.flushError;
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR existing, LPCSTR replaced, DWORD flags)
{
    Record(std::string("MoveFileExA ") + existing + " " + replaced + " " + Hex(flags));
    if (Script.moveError != NO_ERROR) {
        LastError = Script.moveError;
        return FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR name)
{
    Record(std::string("GetFileAttributesA ") + name);
    const FakeScript::SavedFile *saved = FindSaved(name);
    // Names not in savedFiles, the signature file included, get signatureAttributes; its default,
    // INVALID_FILE_ATTRIBUTES, means no old file exists.
    DWORD attributes = saved != nullptr ? saved->attributes : Script.signatureAttributes;
    // Only the invalid result sets the last error; a success leaves LastError as it was.
    if (attributes == INVALID_FILE_ATTRIBUTES)
        LastError = 2;
    return attributes;
}

BOOL ReplaceFileA(LPCSTR replaced, LPCSTR replacement, LPCSTR backup, DWORD flags, LPVOID exclude,
                  LPVOID reserved)
{
    Record(std::string("ReplaceFileA ") + replaced + " " + replacement + " " + Hex(flags) +
           (backup || exclude || reserved ? " extra" : ""));
    // Shares moveError with MoveFileExA, so a test fails the final step of a save whichever of the
    // two calls the program uses.
    if (Script.moveError != NO_ERROR) {
        LastError = Script.moveError;
        return FALSE;
    }
    return TRUE;
}

BOOL MayWrite(LPCSTR name)
{
    Record(std::string("MayWrite ") + name);
    if (Script.writeRefused != NO_ERROR) {
        LastError = Script.writeRefused;
        return FALSE;
    }
    return TRUE;
}

BOOL ResolvePath(LPCSTR path, LPSTR full, DWORD size)
{
    Record(std::string("ResolvePath ") + path);
    // Refuses a path of MAX_PATH or more characters, or one that does not fit size with its
    // terminator; a nine-character path with size 9 fails. Otherwise the path comes back
    // unchanged, not made absolute, and no last error is set.
    if (Script.pathTooLong || strlen(path) >= MAX_PATH || strlen(path) >= size)
        return FALSE;
    strcpy(full, path);
    return TRUE;
}

// Only recorded, so retry loops take no real time.
void Sleep(DWORD milliseconds) { Record("Sleep " + std::to_string(milliseconds)); }

BOOL DeleteFileA(LPCSTR name)
{
    Record(std::string("DeleteFileA ") + name);
    LastError = NO_ERROR; // a success may clear it, as Windows' may
    return TRUE;
}

DWORD GetCurrentProcessId()
{
    Record("GetCurrentProcessId");
    // A fixed value, so anything derived from it is the same in every run.
    return 0x12345678;
}

DWORD GetLastError()
{
    Record("GetLastError " + std::to_string(LastError));
    return LastError;
}

void SetLastError(DWORD code)
{
    Record("SetLastError " + std::to_string(code));
    LastError = code;
}

DWORD FormatMessageA(DWORD flags, LPCVOID source, DWORD code, DWORD language, LPSTR buffer,
                     DWORD size, void *arguments)
{
    Record("FormatMessageA " + Hex(flags) + " " + std::to_string(code) + " " + Hex(language) + " " +
           Hex(size) + (source || arguments ? " extra" : ""));
    // With noErrorText the call returns 0 and gives no text. Otherwise, whatever the flags, buffer
    // is treated as a char** and receives ErrorText.
    if (Script.noErrorText)
        return 0;
    *reinterpret_cast<char **>(buffer) = ErrorText;
    return DWORD(strlen(ErrorText));
}

HLOCAL LocalFree(HLOCAL memory)
{
    Record(std::string("LocalFree") + (memory == ErrorText ? " text" : " other"));
    return nullptr;
}

UINT GetACP()
{
    Record("GetACP");
    return Script.codePage;
}

// Shift JIS (932) has lead bytes; the other code pages the tests use none.
BOOL IsDBCSLeadByte(BYTE byte)
{
    Record("IsDBCSLeadByte " + Hex(byte));
    return Script.codePage == 932 &&
           ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC));
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT style)
{
    // Caption and text share one entry, on two lines, so a test can match the whole message at
    // once.
    Record("MessageBoxA " + Hex(style) + " " + caption + (owner ? " owned" : "") + "\n" + text);
    if (Script.answers.empty())
        return 0;
    int answer = Script.answers.front();
    Script.answers.erase(Script.answers.begin());
    return answer;
}

BOOL OpenClipboard(HWND owner)
{
    Record(std::string("OpenClipboard") + (owner ? " owned" : ""));
    // The first clipboardBusy opens fail, each using one up; for example, 2 lets the third open
    // succeed.
    if (Script.clipboardBusy > 0) {
        Script.clipboardBusy--;
        LastError = 5;
        return FALSE;
    }
    return TRUE;
}

BOOL EmptyClipboard()
{
    Record("EmptyClipboard");
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory)
{
    // Only the fake's own block is read as text; any other memory is recorded as other.
    Record("SetClipboardData " + Hex(format) + " " +
           (memory == ClipboardBlock ? std::string(ClipboardMemory) : "other"));
    if (Script.clipboardRefuses) {
        LastError = 1418;
        return nullptr;
    }
    return memory;
}

BOOL CloseClipboard()
{
    Record("CloseClipboard");
    return TRUE;
}

HGLOBAL GlobalAlloc(UINT flags, SIZE_T size)
{
    Record("GlobalAlloc " + Hex(flags) + " " + std::to_string(size));
    if (Script.allocFails) {
        LastError = 8;
        return nullptr;
    }
    // Memory not asked to be zeroed is marked, so a lost terminator shows.
    memset(ClipboardMemory, (flags & GMEM_ZEROINIT) ? 0 : 'x', sizeof ClipboardMemory);
    return ClipboardBlock;
}

LPVOID GlobalLock(HGLOBAL memory)
{
    Record("GlobalLock");
    // Only the block GlobalAlloc handed out can be locked, and lockFails refuses even that.
    if (memory != ClipboardBlock || Script.lockFails) {
        LastError = 6;
        return nullptr;
    }
    return ClipboardMemory;
}

HGLOBAL GlobalFree(HGLOBAL memory)
{
    Record(std::string("GlobalFree") + (memory == ClipboardBlock ? " block" : " other"));
    return nullptr;
}

BOOL GlobalUnlock(HGLOBAL)
{
    Record("GlobalUnlock");
    return TRUE;
}

HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type)
{
    Record(std::string("FindResourceA ") + name + " " + type + (module ? " module" : ""));
    // missingInfoText makes the lookup fail; otherwise LoadResource passes the HRSRC straight
    // through as the loaded block.
    return Script.missingInfoText ? nullptr : InfoResource;
}

HGLOBAL LoadResource(HMODULE, HRSRC resource)
{
    Record("LoadResource");
    return resource;
}

LPVOID LockResource(HGLOBAL resource)
{
    Record("LockResource");
    // The text is reached only through the InfoResource value. SizeofResource gives its length
    // without a terminator.
    return resource == InfoResource ? Script.infoText.data() : nullptr;
}

DWORD SizeofResource(HMODULE, HRSRC resource)
{
    Record("SizeofResource");
    return resource == InfoResource ? DWORD(Script.infoText.size()) : 0;
}

HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                        int show)
{
    Record(std::string("ShellExecuteA ") + verb + " " + file + " " + Hex(show) +
           (owner || parameters || directory ? " extra" : ""));
    return reinterpret_cast<HINSTANCE>(33);
}

void PrefetchView(HANDLE mapping, DWORD offsetHigh, DWORD offsetLow, SIZE_T length)
{
    Record("PrefetchView " + HandleName(mapping) + " " + Hex(offsetHigh) + ":" + Hex(offsetLow) +
           " " + std::to_string(length));
}

BOOL GuardedRead(void (*read)(void *), void *argument)
{
    // readFaults fails with ERROR_READ_FAULT before the reader runs. skipReads succeeds without
    // running it, so views are mapped but never digested.
    Record("GuardedRead");
    if (Script.readFaults) {
        LastError = ERROR_READ_FAULT;
        return FALSE;
    }
    if (!Script.skipReads)
        read(argument);
    return TRUE;
}

#include "digest/signature.h"
#include "dialogue/box.h"
#include "dialogue/dialogue.h"
#include "dialogue/saved_signature.h"
#include "dialogue/text.h"
#include "platform/platform.h"
#include "settings.h"

namespace {

const char Heading[] = "MD5 signature for:";
const char Question[] =
    "Copy to clipboard and do not save?\nClick  [ Yes ]  to copy or  [ No ]  to save...";
const char Ellipsis[] = "...";
const char SignatureSuffix[] = ".MD5.txt";

// Four times the longest path: a path within the system's limit takes up
// to three bytes for each of its characters (UTF-8; a character of two
// UTF-16 units takes four). Enough for the result message for any name that
// could be opened, with its line breaks, so that such a name is never cut
// (a longer one is shown by its end); and for the signature file's name.
constexpr unsigned TextSize = 4 * MAX_PATH;
// The result message: TextSize as above, and as much again for the
// paragraph on a saved signature: its wording (38), the saved file's name
// (shorter than a path) with its line breaks, and the saved digits with
// their line ends (36).
constexpr unsigned MessageSize = 2 * TextSize;

// The temporary file a signature is written to: ".~" and six hexadecimal
// digits, no longer than ".MD5.txt" and so than the signature file's own
// name in the same directory, which therefore fits wherever that one fits.
const char TemporaryPrefix[] = ".~";
constexpr unsigned TemporaryDigits = 6;
constexpr unsigned TemporaryAttempts = 16;

unsigned Length(const char *text)
{
    unsigned length = 0;
    while (text[length] != 0)
        length++;
    return length;
}

// The longest line of a name in the result box, in average characters.
constexpr unsigned NameLine = ORVIK_RESULT_NAME_LINE;
constexpr unsigned NameWidth = NameLine * AverageWidth;
constexpr unsigned EllipsisWidth = (sizeof Ellipsis - 1) * AverageWidth;

// Each line of a broken name but the last is more than half as wide as its
// room (see AppendPath), and no byte is wider than two average characters:
// so it holds more than this many bytes, and a name of n characters takes
// fewer than n / NameLineLeast line breaks.
constexpr unsigned NameLineLeast = (NameWidth - EllipsisWidth) / 2 / (2 * AverageWidth);

// The result message for fileName (MessageSize characters); returns the
// box's icon. A long name is broken over several lines at its path
// separators; a name longer than the box can hold loses its beginning, never
// the digits: the end of a path says which file it is.
unsigned ComposeResult(char *text, const char *fileName)
{
    // After the name: two line breaks, the digits, two line breaks, the
    // question and the terminator.
    constexpr unsigned After = 2 + SignatureLength + 2 + sizeof Question - 1 + 1;
    constexpr unsigned NameEnd = TextSize - After;
    constexpr unsigned NameRoom = NameEnd - (sizeof Heading - 1 + 1);
    // The most characters of a name that fit with their line breaks.
    constexpr unsigned NameShown = NameRoom - NameRoom / NameLineLeast - 1;
    // Every name the system could open is shown whole.
    static_assert(NameShown >= 3 * (MAX_PATH - 1));

    unsigned used = 0;
    AppendText(text, TextSize, &used, Heading);
    AppendText(text, TextSize, &used, "\n");
    unsigned nameLength = Length(fileName);
    if (nameLength <= NameShown) {
        AppendPath(text, NameEnd, &used, fileName, NameWidth, 0);
    } else {
        const char *tail = fileName + nameLength - (NameShown - (sizeof Ellipsis - 1));
        // Start on the first byte of a character, not inside a UTF-8 sequence.
        while ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80)
            tail++;
        AppendText(text, NameEnd, &used, Ellipsis);
        AppendPath(text, NameEnd, &used, tail, NameWidth, EllipsisWidth);
    }
    AppendText(text, TextSize, &used, "\n\n");
    AppendText(text, TextSize, &used, SignatureText);
    AppendText(text, TextSize, &used, "\n\n");
    unsigned icon = AppendSavedCheck(text, MessageSize, &used, fileName, SignatureText, NameWidth);
    AppendText(text, MessageSize, &used, Question);
    return icon;
}

// Another program may hold the clipboard for a moment, as programs do while
// they read or write it: it is asked for a few times over half a second.
constexpr unsigned ClipboardAttempts = 6;
constexpr DWORD ClipboardPause = 100; // milliseconds

// A copy that does not reach the clipboard is reported, never passed off
// as done; the clipboard then keeps what it held.
void CopySignature()
{
    for (unsigned attempt = 1; !OpenClipboard(nullptr); attempt++) {
        if (attempt == ClipboardAttempts) {
            ReportLastError();
            return;
        }
        Sleep(ClipboardPause);
    }
    SIZE_T size = Length(SignatureText) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    char *block = memory != nullptr ? static_cast<char *>(GlobalLock(memory)) : nullptr;
    // Once set, the block is the system's.
    bool copied = false;
    if (block != nullptr) {
        for (SIZE_T i = 0; i < size; i++)
            block[i] = SignatureText[i];
        GlobalUnlock(memory);
        EmptyClipboard();
        copied = SetClipboardData(CF_TEXT, memory) != nullptr;
    }
    if (copied) {
        CloseClipboard();
        return;
    }
    // The failed step's code, kept past the release of what it leaves: a
    // block the clipboard did not take is still ours to free.
    DWORD error = GetLastError();
    if (memory != nullptr)
        GlobalFree(memory);
    CloseClipboard();
    SetLastError(error);
    ReportLastError();
}

// Creates a new file beside target for its content, named in temporary
// (TextSize characters). Never opens a file that already exists, so nothing
// planted under the temporary name (a link, a FIFO) is followed.
HANDLE CreateTemporary(char *temporary, const char *target)
{
    unsigned directory = 0;
    for (unsigned i = 0; target[i] != 0; i++) {
        if (EndsFolder(target, i))
            directory = i + 1;
    }
    for (unsigned i = 0; i < directory; i++)
        temporary[i] = target[i];
    DWORD number = GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < TemporaryAttempts; attempt++, number++) {
        char *name = temporary + directory;
        for (unsigned i = 0; i < sizeof TemporaryPrefix - 1; i++)
            *name++ = TemporaryPrefix[i];
        for (unsigned i = 0; i < TemporaryDigits; i++)
            *name++ = "0123456789abcdef"[number >> 4 * (TemporaryDigits - 1 - i) & 15];
        *name = 0;
        HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

// Puts the written temporary file in the place of the signature file. An old
// signature file is replaced only where writing into it would have been
// allowed: never a read-only, hidden or system one (Windows' MoveFileEx
// refuses them, Wine's does not: the promise holds under both), and only
// one the caller may write (MayWrite); the new file keeps its
// attributes (on Linux its owner, group, permissions and extended
// attributes), so that replacing grants no more than writing in place would
// have.
bool PutInPlace(const char *temporary, const char *target)
{
    DWORD attributes = GetFileAttributesA(target);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return MoveFileExA(temporary, target, 0);
    if (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    return MayWrite(target) && ReplaceFileA(target, temporary, nullptr, 0, nullptr, nullptr);
}

// The signature file is written whole under a temporary name beside it, then
// put in its place in one step. A save that fails (a full disk, a read-only
// signature file) leaves the old signature file, or none, exactly as it was;
// and a link in its place is replaced, never followed to another file.
void SaveSignature(char *text, const char *fileName)
{
    unsigned used = 0;
    char target[TextSize];
    // No shortened name will do here: it would write another file. Nor one
    // past the system's limit for a path, which not every layer enforces
    // when a file is renamed. Named in full from here on: a relative name
    // would resolve against the same folder, but not every layer finds the
    // folder of a name that has none.
    if (!AppendText(text, TextSize, &used, fileName) ||
        !AppendText(text, TextSize, &used, SignatureSuffix) ||
        !ResolvePath(text, target, TextSize)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ReportLastError();
        return;
    }
    char temporary[TextSize];
    HANDLE file = CreateTemporary(temporary, target);
    if (file == INVALID_HANDLE_VALUE) {
        ReportLastError();
        return;
    }
    DWORD written = 0;
    bool whole = WriteFile(file, SignatureText, Length(SignatureText), &written, nullptr) &&
                 FlushFileBuffers(file);
    DWORD error = whole ? NO_ERROR : GetLastError();
    CloseHandle(file);
    if (whole && PutInPlace(temporary, target))
        return;
    if (whole)
        error = GetLastError();
    // The temporary file goes before the box: a program ended at the box
    // (its terminal closed, its user logged out) leaves nothing behind.
    DeleteFileA(temporary);
    SetLastError(error);
    ReportLastError();
}

} // namespace

void PresentResult(const char *fileName, int askUser)
{
    char text[MessageSize];
    int choice = IDNO;
    if (askUser)
        choice = ShowBox(text, ComposeResult(text, fileName) | MB_YESNOCANCEL);
    if (choice == IDYES)
        CopySignature();
    else if (choice == IDNO)
        SaveSignature(text, fileName);
}

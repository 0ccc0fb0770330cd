#include "digest/signature.h"
#include "dialogue/box.h"
#include "dialogue/dialogue.h"
#include "dialogue/text.h"
#include "platform/platform.h"
#include "settings.h"

namespace {

const char Heading[] = "MD5 signature for:";
const char Question[] =
    "Copy to clipboard and do not save?\nClick  [ Yes ]  to copy or  [ No ]  to save...";
const char Ellipsis[] = "...";
const char SignatureSuffix[] = ".MD5.txt";

// Twice the longest path: the result message for any name that could be
// opened, with its line breaks (on Windows, MAX_PATH 260, a longer name is
// shown by its end); and the signature file's name for any such name.
constexpr unsigned TextSize = 2 * MAX_PATH;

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

// The longest line of a name in the result box; a line that holds the whole
// message where the build leaves names unbroken.
constexpr unsigned NameLine = ORVIK_RESULT_NAME_LINE != 0 ? ORVIK_RESULT_NAME_LINE : TextSize;

// Each line of a broken name but the last holds more than this (see
// AppendPath), so that a name of n characters takes fewer than
// n / NameLineLeast line breaks.
constexpr unsigned NameLineLeast = NameLine / 2 - sizeof Ellipsis;

// The result message for fileName. A long name is broken over several lines
// at its path separators; a name longer than the box can hold loses its
// beginning, never the digits: the end of a path says which file it is.
void ComposeResult(char *text, const char *fileName)
{
    // After the name: two line breaks, the digits, two line breaks, the
    // question and the terminator.
    constexpr unsigned After = 2 + SignatureLength + 2 + sizeof Question - 1 + 1;
    constexpr unsigned NameEnd = TextSize - After;
    constexpr unsigned NameRoom = NameEnd - (sizeof Heading - 1 + 1);
    // The most characters of a name that fit with their line breaks.
    constexpr unsigned NameShown = NameRoom - NameRoom / NameLineLeast - 1;
    static_assert(NameShown >= MAX_PATH - 1 || NameShown == 376);

    unsigned used = 0;
    AppendText(text, TextSize, &used, Heading);
    AppendText(text, TextSize, &used, "\n");
    unsigned nameLength = Length(fileName);
    if (nameLength <= NameShown) {
        AppendPath(text, NameEnd, &used, fileName, NameLine, 0);
    } else {
        const char *tail = fileName + nameLength - (NameShown - (sizeof Ellipsis - 1));
        // Start on the first byte of a character, not inside a UTF-8 sequence.
        while ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80)
            tail++;
        AppendText(text, NameEnd, &used, Ellipsis);
        AppendPath(text, NameEnd, &used, tail, NameLine, sizeof Ellipsis - 1);
    }
    AppendText(text, TextSize, &used, "\n\n");
    AppendText(text, TextSize, &used, SignatureText);
    AppendText(text, TextSize, &used, "\n\n");
    AppendText(text, TextSize, &used, Question);
}

void CopySignature()
{
    OpenClipboard(nullptr);
    SIZE_T size = Length(SignatureText) + 1;
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
    // Without a block there is nothing to hand over; the clipboard keeps what
    // it held. A block the clipboard did not take is still ours to free.
    if (memory != nullptr) {
        char *block = static_cast<char *>(GlobalLock(memory));
        if (block == nullptr) {
            GlobalFree(memory);
        } else {
            for (SIZE_T i = 0; i < size; i++)
                block[i] = SignatureText[i];
            GlobalUnlock(memory);
            EmptyClipboard();
            if (SetClipboardData(CF_TEXT, memory) == nullptr) {
                ReportLastError();
                GlobalFree(memory);
            }
        }
    }
    CloseClipboard();
}

// Creates a new file beside target for its content, named in temporary
// (TextSize characters). Never opens a file that already exists, so nothing
// planted under the temporary name (a link, a FIFO) is followed.
HANDLE CreateTemporary(char *temporary, const char *target)
{
    unsigned directory = 0;
    for (unsigned i = 0; target[i] != 0; i++) {
        if (target[i] == '/' || target[i] == '\\' || (i == 1 && target[i] == ':'))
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

// The signature file is written whole under a temporary name beside it, then
// put in its place in one step. A save that fails (a full disk, a read-only
// signature file) leaves the old signature file, or none, exactly as it was;
// and a link in its place is replaced, never followed to another file.
void SaveSignature(char *text, const char *fileName)
{
    unsigned used = 0;
    // No shortened name will do here: it would write another file. Nor one
    // past the system's limit for a path, which not every layer enforces
    // when a file is renamed.
    if (!AppendText(text, TextSize, &used, fileName) ||
        !AppendText(text, TextSize, &used, SignatureSuffix) || used >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ReportLastError();
        return;
    }
    char temporary[TextSize];
    HANDLE file = CreateTemporary(temporary, text);
    if (file == INVALID_HANDLE_VALUE) {
        ReportLastError();
        return;
    }
    DWORD written = 0;
    bool saved = WriteFile(file, SignatureText, Length(SignatureText), &written, nullptr) &&
                 FlushFileBuffers(file);
    if (!saved)
        ReportLastError();
    CloseHandle(file);
    if (saved && !MoveFileExA(temporary, text, MOVEFILE_REPLACE_EXISTING)) {
        ReportLastError();
        saved = false;
    }
    if (!saved)
        DeleteFileA(temporary);
}

} // namespace

void PresentResult(const char *fileName, int askUser)
{
    char text[TextSize];
    int choice = IDNO;
    if (askUser) {
        ComposeResult(text, fileName);
        choice = ShowBox(text, MB_ICONINFORMATION | MB_YESNOCANCEL);
    }
    if (choice == IDYES)
        CopySignature();
    else if (choice == IDNO)
        SaveSignature(text, fileName);
}

#include "digest/signature.h"
#include "dialogue/dialogue.h"
#include "dialogue/text.h"
#include "platform/platform.h"

namespace {

const char Heading[] = "MD5 signature for:";
const char Question[] =
    "Copy to clipboard and do not save?\nClick  [ Yes ]  to copy or  [ No ]  to save...";
const char Ellipsis[] = "...";
const char SignatureSuffix[] = ".MD5.txt";

// Holds the result message while the name has up to 383 characters, and the
// signature file's name while the name has up to 511.
constexpr unsigned TextSize = 520;

unsigned Length(const char *text)
{
    unsigned length = 0;
    while (text[length] != 0)
        length++;
    return length;
}

// The result message for fileName. A name longer than the box can hold loses
// its beginning, never the digits: the end of a path says which file it is.
void ComposeResult(char *text, const char *fileName)
{
    // Everything but the name: the heading, five line breaks, the digits, the
    // question and the terminator.
    constexpr unsigned Fixed = sizeof Heading - 1 + 5 + SignatureLength + sizeof Question - 1 + 1;
    static_assert(Fixed + 383 == TextSize);

    constexpr unsigned NameRoom = TextSize - Fixed;

    unsigned used = 0;
    AppendText(text, TextSize, &used, Heading);
    AppendText(text, TextSize, &used, "\n");
    unsigned nameLength = Length(fileName);
    if (nameLength <= NameRoom) {
        AppendText(text, TextSize, &used, fileName);
    } else {
        const char *tail = fileName + nameLength - (NameRoom - (sizeof Ellipsis - 1));
        // Start on the first byte of a character, not inside a UTF-8 sequence.
        while ((static_cast<unsigned char>(*tail) & 0xC0) == 0x80)
            tail++;
        AppendText(text, TextSize, &used, Ellipsis);
        AppendText(text, TextSize, &used, tail);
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
    // it held.
    if (memory != nullptr) {
        char *block = static_cast<char *>(GlobalLock(memory));
        if (block != nullptr) {
            for (SIZE_T i = 0; i < size; i++)
                block[i] = SignatureText[i];
            GlobalUnlock(memory);
            EmptyClipboard();
            SetClipboardData(CF_TEXT, memory);
        }
    }
    CloseClipboard();
}

void SaveSignature(char *text, const char *fileName)
{
    unsigned used = 0;
    if (!AppendText(text, TextSize, &used, fileName) ||
        !AppendText(text, TextSize, &used, SignatureSuffix)) {
        // No shortened name will do here: it would write another file.
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        ReportLastError();
        return;
    }
    HANDLE file = CreateFileA(text, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        ReportLastError();
        return;
    }
    DWORD written = 0;
    if (!WriteFile(file, SignatureText, Length(SignatureText), &written, nullptr))
        ReportLastError();
    CloseHandle(file);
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

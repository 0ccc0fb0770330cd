#include "dialogue/saved_signature.h"

#include "digest/signature.h"
#include "dialogue/text.h"
#include "platform/platform.h"

namespace {

// Where a signature may have been saved, in order: this program's own
// name, then the one published beside downloads.
const char *const SavedSuffixes[] = {".MD5.txt", ".md5"};
const char MatchesText[] = "Matches the saved signature in ";
const char DiffersText[] = "Does NOT match the saved signature in ";
const char ByteOrderMark[] = "\xEF\xBB\xBF";

// All that is read of a saved file: a byte-order mark, the digits and the
// one character that must follow them.
constexpr unsigned ReadSize = sizeof ByteOrderMark - 1 + SignatureLength + 1;

// Reads the signature saved in the file path, if any, into digits. Only a
// regular file is opened, so that nothing blocks (a FIFO without a writer)
// and no device is touched; it is shared with every other user, so that a
// file open elsewhere is still read. Nothing here is an error of the run.
bool ReadSavedSignature(const char *path, char *digits)
{
    if ((GetFileAttributesA(path) & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) != 0)
        return false;
    HANDLE file =
        CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char bytes[ReadSize];
    DWORD count = 0;
    bool read =
        GetFileType(file) == FILE_TYPE_DISK && ReadFile(file, bytes, sizeof bytes, &count, nullptr);
    CloseHandle(file);
    return read && ParseSavedSignature(bytes, count, digits);
}

} // namespace

bool ParseSavedSignature(const char *bytes, unsigned count, char *digits)
{
    unsigned at = 0;
    while (at < sizeof ByteOrderMark - 1 && at < count && bytes[at] == ByteOrderMark[at])
        at++;
    if (at != sizeof ByteOrderMark - 1)
        at = 0;
    if (count - at < SignatureLength)
        return false;
    for (unsigned i = 0; i < SignatureLength; i++) {
        char digit = bytes[at++];
        if (digit >= 'A' && digit <= 'F')
            digit = char(digit - 'A' + 'a');
        if (!((digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f')))
            return false;
        digits[i] = digit;
    }
    digits[SignatureLength] = 0;
    return at == count || bytes[at] == '\n' || bytes[at] == '\r' || bytes[at] == ' ' ||
           bytes[at] == '\t';
}

unsigned AppendSavedCheck(char *text, unsigned size, unsigned *used, const char *fileName,
                          const char *signature, unsigned line)
{
    char path[MAX_PATH];
    char saved[SignatureLength + 1];
    unsigned name = 0;
    bool found = false;
    for (const char *suffix : SavedSuffixes) {
        unsigned length = 0;
        // A name past the system's limit for a path names no file.
        if (AppendText(path, sizeof path, &length, fileName) &&
            AppendText(path, sizeof path, &length, suffix) && ReadSavedSignature(path, saved)) {
            // By characters: the second byte of one may read as a backslash.
            UINT codePage = GetACP();
            for (unsigned i = 0; i < length; i += CharacterLength(path + i, codePage)) {
                if (path[i] == '/' || path[i] == '\\' || (i == 1 && path[i] == ':'))
                    name = i + 1;
            }
            found = true;
            break;
        }
    }
    if (!found)
        return MB_ICONINFORMATION;
    bool same = true;
    for (unsigned i = 0; i < SignatureLength; i++)
        same = same && saved[i] == signature[i];
    const char *opening = same ? MatchesText : DiffersText;
    AppendText(text, size, used, opening);
    // Room kept for the full stop or colon after the name.
    AppendPath(text, size, used, path + name, line - AverageWidth, TextWidth(opening));
    AppendText(text, size, used, same ? "." : ":\n");
    if (!same)
        AppendText(text, size, used, saved);
    AppendText(text, size, used, "\n\n");
    return same ? MB_ICONINFORMATION : MB_ICONWARNING;
}

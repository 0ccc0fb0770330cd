#include "dialogue/box.h"
#include "dialogue/dialogue.h"
#include "dialogue/text.h"
#include "platform/platform.h"
#include "settings.h"

namespace {

// The text is 21 lines of at most 65 characters; this leaves room for its
// one character outside ASCII to grow to two bytes, and more.
constexpr unsigned InfoTextSize = 2048;

// The text is stored in Windows-1252, whose 0xA0 to 0xFF are the same
// characters as U+00A0 to U+00FF; the rest of its upper half is not used in
// the text and shows as a question mark.
unsigned PutWindows1252(char *out, unsigned room, unsigned char c, bool utf8)
{
    if (c < 0x80 || !utf8) {
        if (room < 1)
            return 0;
        out[0] = char(c);
        return 1;
    }
    if (c < 0xA0) {
        if (room < 1)
            return 0;
        out[0] = '?';
        return 1;
    }
    if (room < 2)
        return 0;
    out[0] = char(0xC0 | c >> 6);
    out[1] = char(0x80 | (c & 0x3F));
    return 2;
}

// Copies the text resource called name, less its spare last byte, into
// buffer as a terminated string (converted to UTF-8 when the process's code
// page is UTF-8); truncates to size and gives an empty text when the
// resource is missing or empty.
void LoadInfoText(const char *name, char *buffer, unsigned size)
{
    unsigned used = 0;
    HRSRC resource = FindResourceA(nullptr, name, "TEXT");
    if (resource != nullptr) {
        DWORD length = SizeofResource(nullptr, resource);
        const unsigned char *bytes =
            static_cast<const unsigned char *>(LockResource(LoadResource(nullptr, resource)));
        bool utf8 = GetACP() == CP_UTF8;
        // The resource lies in the image's read-only data and has no
        // terminator; its last byte is a spare blank, left out.
        for (DWORD i = 0; bytes != nullptr && i + 1 < length; i++) {
            unsigned put = PutWindows1252(buffer + used, size - 1 - used, bytes[i], utf8);
            if (put == 0)
                break;
            used += put;
        }
    }
    buffer[used] = 0;
}

} // namespace

void ShowInformation()
{
    char text[InfoTextSize];
    LoadInfoText("InfoText", text, sizeof text);
    if (ShowBox(text, MB_DEFBUTTON2 | MB_OKCANCEL) == IDOK)
        ShellExecuteA(nullptr, "open", ORVIK_HOME_PAGE, nullptr, nullptr, SW_SHOWNORMAL);
}

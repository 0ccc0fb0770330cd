#include "dialogue/text.h"

#include "platform/platform.h"

bool AppendText(char *buffer, unsigned size, unsigned *used, const char *text)
{
    unsigned length = 0;
    while (text[length] != 0)
        length++;
    if (*used >= size || length >= size - *used)
        return false;
    for (unsigned i = 0; i <= length; i++)
        buffer[*used + i] = text[i];
    *used += length;
    return true;
}

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// How wide a byte of a name may be drawn in the box's font (Tahoma 8, or
// Segoe UI 9 from Vista on), in halves of an average character, so that no
// line of the box passes its bound whatever its letters: the widest letters
// count double, capitals half as much again. Each byte of a character
// outside ASCII counts whole, which covers a double-width ideograph in two
// bytes and more than covers an accented letter.
unsigned ByteWidth(unsigned char c)
{
    if (c == 'W' || c == 'M' || c == 'm' || c == 'w' || c == '@' || c == '%' || c == '&')
        return 2 * AverageWidth;
    return c >= 'A' && c <= 'Z' ? 3 : AverageWidth;
}

// AppendText for the first count characters of a name, each control
// character of which shows as '?': a line break in a name (which Linux
// allows) must not make a line of the box that seems to be the box's own.
bool AppendSpan(char *buffer, unsigned size, unsigned *used, const char *text, unsigned count)
{
    if (*used >= size || count >= size - *used)
        return false;
    for (unsigned i = 0; i < count; i++) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        buffer[*used + i] = c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    *used += count;
    buffer[*used] = 0;
    return true;
}

} // namespace

unsigned CharacterLength(const char *text, unsigned codePage)
{
    unsigned char lead = static_cast<unsigned char>(text[0]);
    unsigned length = 1;
    if (codePage == CP_UTF8) {
        // The lead byte tells the length; a sequence cut short ends early.
        unsigned expected = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        while (length < expected && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            length++;
    } else if (IsDBCSLeadByte(lead) && text[1] != 0) {
        length = 2;
    }
    return length;
}

unsigned TextWidth(const char *text)
{
    unsigned width = 0;
    while (*text != 0)
        width += ByteWidth(static_cast<unsigned char>(*text++));
    return width;
}

void AppendPath(char *buffer, unsigned size, unsigned *used, const char *path, unsigned line,
                unsigned column)
{
    unsigned room = column < line ? line - column : 0;
    // A name that fits is appended as it is, without asking the code page.
    UINT codePage = TextWidth(path) > room ? GetACP() : 0;
    while (TextWidth(path) > room) {
        // Whole characters up to the room, and the last separator past the
        // line's first half.
        unsigned end = 0, width = 0, separatorEnd = 0;
        while (path[end] != 0) {
            unsigned length = CharacterLength(path + end, codePage);
            unsigned characterWidth = 0;
            for (unsigned i = 0; i < length; i++)
                characterWidth += ByteWidth(static_cast<unsigned char>(path[end + i]));
            // A character wider than a whole line still goes on one.
            if (width + characterWidth > room && end != 0)
                break;
            width += characterWidth;
            end += length;
            if (length == 1 && IsSeparator(path[end - 1]) && 2 * width > room)
                separatorEnd = end;
        }
        unsigned cut = separatorEnd != 0 ? separatorEnd : end;
        if (!AppendSpan(buffer, size, used, path, cut) || !AppendText(buffer, size, used, "\n"))
            return;
        path += cut;
        room = line;
    }
    unsigned rest = 0;
    while (path[rest] != 0)
        rest++;
    AppendSpan(buffer, size, used, path, rest);
}

void FormatDecimal(char *buffer, uint32_t value)
{
    char digits[10];
    unsigned count = 0;
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (unsigned i = 0; i < count; i++)
        buffer[i] = digits[count - 1 - i];
    buffer[count] = 0;
}

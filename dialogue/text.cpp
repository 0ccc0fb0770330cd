#include "dialogue/text.h"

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

void AppendPath(char *buffer, unsigned size, unsigned *used, const char *path, unsigned line,
                unsigned column)
{
    unsigned rest = 0;
    while (path[rest] != 0)
        rest++;
    unsigned room = line - column;
    while (rest > room) {
        unsigned cut = room;
        while (cut > room / 2 && !IsSeparator(path[cut - 1]))
            cut--;
        if (cut == room / 2) {
            cut = room;
            while (cut > 1 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80)
                cut--;
        }
        if (!AppendSpan(buffer, size, used, path, cut) || !AppendText(buffer, size, used, "\n"))
            return;
        path += cut;
        rest -= cut;
        room = line;
    }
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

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

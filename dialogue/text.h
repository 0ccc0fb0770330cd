#pragma once
// Bounded composing of texts in the callers' fixed buffers.

#include <cstdint>

// Appends text at *used in buffer, keeping the terminator inside size. Returns
// false and leaves the buffer as it was when the text does not fit.
bool AppendText(char *buffer, unsigned size, unsigned *used, const char *text);

// Appends path at *used in buffer over as many lines as it needs, none longer
// than line characters, column of them already taken on the first: each
// line ends after a path separator ('\\' or '/'), or, where none lies in the
// second half of the line (a very long component), after line characters but
// never inside a UTF-8 sequence; so each but the last holds more than
// line / 2 - 3 characters. A path that fits on one line is appended as it is.
// Control characters of the path (a line break in a Linux name) show as '?'.
// Appends as much as fits size, whole lines first, and keeps the terminator
// inside it.
void AppendPath(char *buffer, unsigned size, unsigned *used, const char *path, unsigned line,
                unsigned column);

// Writes value in decimal: up to 10 digits and the terminator, so buffer
// holds at least 11 characters.
void FormatDecimal(char *buffer, uint32_t value);

#pragma once
// Bounded composing of texts in the callers' fixed buffers.

#include <cstdint>

// Appends text at *used in buffer, keeping the terminator inside size. Returns
// false and leaves the buffer as it was when the text does not fit.
bool AppendText(char *buffer, unsigned size, unsigned *used, const char *text);

// Widths on a line of a box are counted in halves of an average character.
constexpr unsigned AverageWidth = 2;

// How wide text may be drawn, at most: see ByteWidth in text.cpp.
unsigned TextWidth(const char *text);

// How many bytes the character at text takes in codePage: UTF-8, or a code
// page of the system whose lead bytes IsDBCSLeadByte tells (one or two).
// Never passes the terminator.
unsigned CharacterLength(const char *text, unsigned codePage);

// Appends path at *used in buffer over as many lines as it needs, none wider
// than line, column of it already taken on the first (widths as TextWidth
// counts them): each line ends after a path separator ('\\' or '/'), or,
// where none lies in the second half of the line (a very long component),
// after the last whole character of the system's code page that fits; so
// each but the last is more than half as wide as the line. A path that fits
// on one line is appended as it is. Control characters of the path (a line
// break in a Linux name) show as '?'. Appends as much as fits size, whole
// lines first, and keeps the terminator inside it.
void AppendPath(char *buffer, unsigned size, unsigned *used, const char *path, unsigned line,
                unsigned column);

// Writes value in decimal: up to 10 digits and the terminator, so buffer
// holds at least 11 characters.
void FormatDecimal(char *buffer, uint32_t value);

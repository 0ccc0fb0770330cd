#pragma once
// Bounded composing of texts in the callers' fixed buffers.

// Appends text at *used in buffer, keeping the terminator inside size. Returns
// false and leaves the buffer as it was when the text does not fit.
bool AppendText(char *buffer, unsigned size, unsigned *used, const char *text);

// Writes value in decimal; buffer holds at least 11 characters.
void FormatDecimal(char *buffer, unsigned long value);

// Shows text in a box under AppTitle, without owner and on top of other
// windows; returns the answer, 0 when no box could be shown.
int ShowBox(const char *text, unsigned style);

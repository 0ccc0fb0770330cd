#pragma once
// Bounded composing of texts in the callers' fixed buffers.

#include <cstdint>

// Appends text at *used in buffer, keeping the terminator inside size. Returns
// false and leaves the buffer as it was when the text does not fit.
bool AppendText(char *buffer, unsigned size, unsigned *used, const char *text);

// Writes value in decimal: up to 10 digits and the terminator, so buffer
// holds at least 11 characters.
void FormatDecimal(char *buffer, uint32_t value);

#pragma once
// The one way every box is shown.

// Shows text in a box under AppTitle, without owner and on top of other
// windows; returns the answer, 0 when no box could be shown.
int ShowBox(const char *text, unsigned style);

#pragma once
// The signature an earlier run saved beside a file, read back so that the
// result box can say whether the file still matches it.

// Looks beside fileName for NAME.MD5.txt, else NAME.md5, and when one of
// them holds a signature appends to text (size characters, *used of them
// taken) a paragraph that says whether signature matches it, and an empty
// line; otherwise appends nothing. The saved file's own name is broken over
// lines no wider than line, as AppendPath breaks a name. Returns the
// icon the box should show: MB_ICONWARNING when the saved signature is
// another, else MB_ICONINFORMATION.
unsigned AppendSavedCheck(char *text, unsigned size, unsigned *used, const char *fileName,
                          const char *signature, unsigned line);

// Takes the saved signature from the first count bytes of a file into
// digits (33 characters): 32 hexadecimal digits of either case, after an
// optional UTF-8 byte-order mark, followed by the end, a line end, a blank
// or a tab; written in lowercase. False when the bytes hold none.
bool ParseSavedSignature(const char *bytes, unsigned count, char *digits);

// Error codes and their texts: GetLastError, SetLastError, FormatMessageA
// and LocalFree. The codes are errno values, kept here and set only by the
// layer's own operations, so that a later write to the terminal cannot
// change the code a report is about.

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "platform/posix_layer.h"

namespace {
DWORD LastError = NO_ERROR;
} // namespace

BOOL Fail(int code)
{
    LastError = DWORD(code);
    return FALSE;
}

DWORD GetLastError() { return LastError; }

void SetLastError(DWORD code) { LastError = code; }

namespace {

// The layer's own codes, outside the errno values, in the manner of
// strerror's texts.
const struct {
    DWORD code;
    const char *text;
} OwnTexts[] = {
    {ERROR_FILE_INVALID, "File changed while it was read"},
};

// A copy of the system's text for code, in the user's language as the
// environment names it (the program itself stays in the C locale); nullptr
// when there is none: a code the system has no text for gets none, as on
// Windows, rather than strerror's "Unknown error".
char *CopyText(DWORD code)
{
    for (const auto &own : OwnTexts) {
        if (own.code == code)
            return strdup(own.text);
    }
    if (code > DWORD(INT32_MAX) || strerrorname_np(int(code)) == nullptr) {
        errno = EINVAL;
        return nullptr;
    }
    locale_t user = newlocale(LC_MESSAGES_MASK, "", locale_t(0));
    const char *text = user != locale_t(0) ? strerror_l(int(code), user) : strerror(int(code));
    char *copy = strdup(text);
    if (user != locale_t(0))
        freelocale(user);
    if (copy == nullptr)
        errno = ENOMEM;
    return copy;
}

} // namespace

DWORD FormatMessageA(DWORD flags, LPCVOID, DWORD code, DWORD, LPSTR buffer, DWORD, void *)
{
    if (!(flags & FORMAT_MESSAGE_ALLOCATE_BUFFER) || code == NO_ERROR) {
        Fail(EINVAL);
        return 0;
    }
    char *copy = CopyText(code);
    if (copy == nullptr) {
        Fail(errno);
        return 0;
    }
    *reinterpret_cast<char **>(buffer) = copy;
    return DWORD(strlen(copy));
}

HLOCAL LocalFree(HLOCAL memory)
{
    free(memory);
    return nullptr;
}

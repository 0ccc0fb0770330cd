#include "startup/command_line.h"

namespace {

// Control characters count as blanks, as the shell separates with them. Bytes
// from 0x80 up are letters of names (accented, UTF-8) and never blanks.
inline bool IsBlank(char c)
{
    unsigned char code = static_cast<unsigned char>(c);
    return code >= 1 && code <= 32;
}

inline char *SkipBlanks(char *p)
{
    while (IsBlank(*p))
        p++;
    return p;
}

} // namespace

char *SkipProgramName(char *raw)
{
    char *p = raw;
    if (*p == '"') {
        // A quoted program path may hold blanks; it ends at its closing quote
        // even when no blank follows.
        p++;
        while (*p != '"' && *p != 0)
            p++;
        if (*p == '"')
            p++;
    } else {
        while (*p != 0 && !IsBlank(*p))
            p++;
    }
    return SkipBlanks(p);
}

RunRequest InterpretArgument(char *argument)
{
    if (*argument == 0)
        return {RunKind::Information, nullptr, 0};

    char *name = argument;
    if (*name == '"') {
        // The shell quotes a dropped name that holds blanks; the line's last
        // character is taken for the closing quote without looking at it.
        char *last = name;
        while (last[1] != 0)
            last++;
        *last = 0;
        // For a lone quote this lands on the line's own terminator.
        name++;
    }

    int askUser = 1;
    if (*name == '/') {
        askUser = 0;
        name = SkipBlanks(name + 1);
    }
    return {RunKind::Sign, name, askUser};
}

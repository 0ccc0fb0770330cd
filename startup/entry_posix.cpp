// The POSIX process starts here. Every absolute path begins with "/", so
// here the switch to save without asking is a word of its own: "orvik / FILE".
// The words of the name are joined by single blanks, as an unquoted name
// with blanks is one name on Windows.

#include <cstring>

#include "dialogue/dialogue.h"
#include "platform/platform.h"
#include "startup/command_line.h"
#include "startup/run_control.h"

int main(int argc, char **argv)
{
    if (argc < 2)
        return CarryOut({RunKind::Information, nullptr, 0});

    // Twice the longest path the system accepts.
    char name[8192];
    size_t used = 0;
    int askUser = strcmp(argv[1], "/") == 0 ? 0 : 1;
    name[0] = 0;
    for (int i = askUser ? 1 : 2; i < argc; i++) {
        size_t length = strlen(argv[i]);
        if (used + length + 2 > sizeof name) {
            // The system would turn it away as well; never sign a shortened
            // name, which could be another file.
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            ReportLastError();
            return 0;
        }
        if (used > 0 || i > (askUser ? 1 : 2))
            name[used++] = ' ';
        memcpy(name + used, argv[i], length + 1);
        used += length;
    }
    return CarryOut({RunKind::Sign, name, askUser});
}

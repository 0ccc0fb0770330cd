// The POSIX process starts here. Every absolute path begins with "/", so
// here the switch to save without asking is a word of its own: "orvik / FILE".
// The words of the name are joined by single blanks, as an unquoted name
// with blanks is one name on Windows. As Linux programs do, the first word
// may be an option: "-h" or "--help" and "--version" answer on standard
// output; "--" ends the options, and every word after it is the name, "/"
// included; any other word that begins with "-" is refused, since a typing
// slip would otherwise sign, or fail to find, a file of that name.

#include <cstring>
#include <unistd.h>

#include "dialogue/dialogue.h"
#include "platform/platform.h"
#include "startup/command_line.h"
#include "startup/run_control.h"

#include "settings.h"

namespace {

// The first line of the usage, which a refused option repeats.
const char UsageLine[] =
    "Usage: orvik [--] FILE | orvik / FILE | orvik | orvik -h | orvik --version\n";

// The rest of the Linux program's usage: its command lines, its boxes and
// their keys.
const char Usage[] = "\n"
                     "  orvik FILE      show FILE's MD5 signature and ask what to do with it\n"
                     "  orvik / FILE    save it as FILE.MD5.txt without asking\n"
                     "  orvik           show the information box; OK opens the home page\n"
                     "  orvik -- FILE   FILE is the name even when it begins with - or is /\n"
                     "  -h, --help      print this and exit\n"
                     "  --version       print the version and exit\n"
                     "\n"
                     "The words after the first are part of the name, joined by single blanks.\n"
                     "In the result box Yes copies the signature to the clipboard, No saves it\n"
                     "beside the file as FILE.MD5.txt, Cancel does nothing.\n"
                     "\n"
                     "The box is shown on the terminal when standard input, output or error is\n"
                     "one: one key answers, the button's letter (y, n, c, o), Enter for the\n"
                     "default button, Esc or Ctrl-C for Cancel (OK in a box that has only OK).\n"
                     "Else, when the session's display answers, the desktop's dialogue\n"
                     "(kdialog or zenity) asks; file managers offer Orvik among a file's\n"
                     "actions. Else a box's text goes to standard error.\n";

const char Version[] = "Orvik " ORVIK_VERSION "\n";

void Print(int stream, const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(stream, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

} // namespace

int main(int argc, char **argv)
{
    int first = 1; // the first word of the name
    int askUser = 1;
    if (argc >= 2 && (strcmp(argv[1], "-h") == 0 || strcmp(argv[1], "--help") == 0)) {
        Print(1, UsageLine);
        Print(1, Usage);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        Print(1, Version);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--") == 0) {
        first = 2;
    } else if (argc >= 2 && strcmp(argv[1], "/") == 0) {
        first = 2;
        askUser = 0;
    } else if (argc >= 2 && argv[1][0] == '-' && argv[1][1] != 0) {
        // Refused before any box: nothing is signed, saved or shown.
        Print(2, "orvik: unknown option '");
        Print(2, argv[1]);
        Print(2, "'\n");
        Print(2, UsageLine);
        Print(2, "To sign a file of that name: orvik -- ");
        Print(2, argv[1]);
        Print(2, "\n");
        return 0;
    }
    if (argc <= first && askUser)
        return CarryOut({RunKind::Information, nullptr, 0});

    // Twice the longest path the system accepts.
    char name[8192];
    size_t used = 0;
    name[0] = 0;
    for (int i = first; i < argc; i++) {
        size_t length = strlen(argv[i]);
        if (used + length + 2 > sizeof name) {
            // The system would turn it away as well; never sign a shortened
            // name, which could be another file.
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            ReportLastError();
            return 0;
        }
        if (i > first)
            name[used++] = ' ';
        memcpy(name + used, argv[i], length + 1);
        used += length;
    }
    return CarryOut({RunKind::Sign, name, askUser});
}

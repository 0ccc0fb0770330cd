// The POSIX process starts here. Every absolute path begins with "/", so
// here the switch to save without asking is a word of its own: "orvik / FILE".
// The words of the name are joined by single blanks, as an unquoted name
// with blanks is one name on Windows. As Linux programs do, "--help" and
// "--version" answer on standard output, and "--" ends them, so that a file
// called "--help" can be signed.

#include <cstring>
#include <unistd.h>

#include "dialogue/dialogue.h"
#include "platform/platform.h"
#include "startup/command_line.h"
#include "startup/run_control.h"

#include "settings.h"

namespace {

// The usage as the information box gives it, with the command lines and
// the keys of a box on the terminal.
const char Usage[] =
    "Usage: orvik [--] FILE     show FILE's MD5 signature and ask what to do with it\n"
    "       orvik / FILE        save it as FILE.MD5.txt without asking\n"
    "       orvik               show the information box; OK opens the home page\n"
    "       orvik --help | --version\n"
    "\n"
    "Orvik produces MD5 file signature. Run it from command line\n"
    "or drag-and-drop. If a [/] precedes a file, its signature will be\n"
    "saved automatically. You can press [Esc] to quickly quit Orvik.\n"
    "\n"
    "In the result box Yes copies the signature to the clipboard, No saves it\n"
    "beside the file as FILE.MD5.txt, Cancel does nothing. On a terminal one\n"
    "key answers: the button's letter (y, n, c, o), Enter for the default\n"
    "button, Esc or Ctrl-C for Cancel (OK in a box that has only OK).\n"
    "Without a terminal the desktop's dialogue (zenity or kdialog) asks, and\n"
    "without either a box's text goes to standard error.\n";

const char Version[] = "Orvik " ORVIK_VERSION "\n";

void Print(const char *text)
{
    size_t length = strlen(text);
    while (length > 0) {
        ssize_t written = write(1, text, length);
        if (written <= 0)
            return;
        text += written;
        length -= size_t(written);
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && strcmp(argv[1], "--help") == 0) {
        Print(Usage);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--version") == 0) {
        Print(Version);
        return 0;
    }
    if (argc >= 2 && strcmp(argv[1], "--") == 0) {
        argv[1] = argv[0];
        argc--;
        argv++;
    }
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

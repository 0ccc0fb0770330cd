#include "platform/terminal_posix.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct Button {
    int answer;
    const char *label; // the letter in brackets is the key
    char key;
};

const Button Ok = {IDOK, "[O]K", 'o'};
const Button Cancel = {IDCANCEL, "[C]ancel", 'c'};
const Button Yes = {IDYES, "[Y]es", 'y'};
const Button No = {IDNO, "[N]o", 'n'};

// What a signal that ends the process must put back. Written before the
// handlers are installed, read only by them.
int SavedTerminal = -1;
struct termios SavedMode;

void RestoreAndExit(int)
{
    tcsetattr(SavedTerminal, TCSAFLUSH, &SavedMode);
    static const char Line[] = "\r\n";
    (void)!write(SavedTerminal, Line, sizeof Line - 1);
    _exit(0);
}

bool WriteAll(int fd, const char *text, size_t length)
{
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        text += written;
        length -= size_t(written);
    }
    return true;
}

bool WriteText(int fd, const char *text) { return WriteAll(fd, text, strlen(text)); }

// The terminal has its lines ended by CR LF in raw mode; the texts use LF.
void WriteLines(int fd, const char *text)
{
    while (*text != 0) {
        const char *end = strchr(text, '\n');
        size_t length = end != nullptr ? size_t(end - text) : strlen(text);
        // The system's own texts may end in CR LF already.
        size_t shown = length > 0 && text[length - 1] == '\r' ? length - 1 : length;
        WriteAll(fd, text, shown);
        WriteText(fd, "\r\n");
        text += length;
        if (*text == '\n')
            text++;
    }
}

int OpenTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

} // namespace

int TerminalMessageBox(const char *text, const char *caption, UINT style)
{
    Button buttons[3];
    int count = 0;
    switch (style & 0x0F) {
    case MB_OKCANCEL:
        buttons[count++] = Ok;
        buttons[count++] = Cancel;
        break;
    case MB_YESNOCANCEL:
        buttons[count++] = Yes;
        buttons[count++] = No;
        buttons[count++] = Cancel;
        break;
    default:
        buttons[count++] = Ok;
        break;
    }
    int defaultButton = (style & MB_DEFBUTTON2) != 0 && count > 1 ? 1 : 0;
    // Esc answers Cancel, or OK where OK is the only button.
    int escapeAnswer =
        buttons[count - 1].answer == IDCANCEL || count == 1 ? buttons[count - 1].answer : 0;

    int terminal = OpenTerminal();
    if (terminal < 0)
        return 0;
    struct termios mode;
    if (tcgetattr(terminal, &mode) != 0) {
        close(terminal);
        return 0;
    }

    // Restore the terminal whatever ends the process while it waits here.
    SavedTerminal = terminal;
    SavedMode = mode;
    struct sigaction restore = {}, previous[3];
    restore.sa_handler = RestoreAndExit;
    sigemptyset(&restore.sa_mask);
    const int signals[3] = {SIGHUP, SIGTERM, SIGQUIT};
    for (int i = 0; i < 3; i++)
        sigaction(signals[i], &restore, &previous[i]);

    // One key answers: no line editing, no echo; Ctrl-C arrives as a key
    // and answers like Esc, so the terminal is put back in every case.
    struct termios raw = mode;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG);
    raw.c_iflag &= ~(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSAFLUSH, &raw);

    WriteText(terminal, "\r\n== ");
    WriteText(terminal, caption);
    WriteText(terminal, " ==\r\n");
    WriteLines(terminal, text);
    WriteText(terminal, "\r\n");
    for (int i = 0; i < count; i++) {
        WriteText(terminal, i == defaultButton ? "<" : " ");
        WriteText(terminal, buttons[i].label);
        WriteText(terminal, i == defaultButton ? ">" : " ");
        WriteText(terminal, " ");
    }
    WriteText(terminal, "  (Enter: ");
    WriteText(terminal, buttons[defaultButton].label);
    WriteText(terminal, ")\r\n");

    int answer = 0;
    for (;;) {
        unsigned char key;
        ssize_t got = read(terminal, &key, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // the terminal went away: no choice
        if (key == '\r' || key == '\n') {
            answer = buttons[defaultButton].answer;
            break;
        }
        if (key == 27 || key == 3) { // Esc, Ctrl-C
            answer = escapeAnswer;
            break;
        }
        if (key == 4) // Ctrl-D: no choice
            break;
        int chosen = -1;
        for (int i = 0; i < count; i++) {
            if ((key | 0x20) == buttons[i].key)
                chosen = i;
        }
        if (chosen >= 0) {
            answer = buttons[chosen].answer;
            break;
        }
    }

    tcsetattr(terminal, TCSAFLUSH, &mode);
    for (int i = 0; i < 3; i++)
        sigaction(signals[i], &previous[i], nullptr);
    SavedTerminal = -1;
    close(terminal);
    return answer;
}

bool TerminalCopy(const char *text)
{
    static const char Alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    int terminal = OpenTerminal();
    if (terminal < 0)
        return false;
    // ESC ] 52 ; c ; base64 BEL. Only the 33-byte signature passes here, so
    // a fixed buffer holds its base64.
    char sequence[128];
    size_t used = 0;
    const char prefix[] = "\033]52;c;";
    memcpy(sequence, prefix, sizeof prefix - 1);
    used = sizeof prefix - 1;
    size_t length = strlen(text);
    if (length > 60)
        length = 60;
    for (size_t i = 0; i < length; i += 3) {
        unsigned value = unsigned((unsigned char)text[i]) << 16;
        if (i + 1 < length)
            value |= unsigned((unsigned char)text[i + 1]) << 8;
        if (i + 2 < length)
            value |= (unsigned char)text[i + 2];
        sequence[used++] = Alphabet[value >> 18 & 63];
        sequence[used++] = Alphabet[value >> 12 & 63];
        sequence[used++] = i + 1 < length ? Alphabet[value >> 6 & 63] : '=';
        sequence[used++] = i + 2 < length ? Alphabet[value & 63] : '=';
    }
    sequence[used++] = '\a';
    bool written = WriteAll(terminal, sequence, used);
    close(terminal);
    return written;
}

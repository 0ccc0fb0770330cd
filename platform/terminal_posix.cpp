// MessageBoxA's modal box and answer, on the controlling terminal; the
// clipboard of terminal emulators for SetClipboardData.

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/posix_layer.h"

namespace {

struct Button {
    int answer;
    const char *label; // the letter in brackets is the key
    const char *name;
    char key;
};

const Button Ok = {IDOK, "[O]K", "OK", 'o'};
const Button Cancel = {IDCANCEL, "[C]ancel", "Cancel", 'c'};
const Button Yes = {IDYES, "[Y]es", "Yes", 'y'};
const Button No = {IDNO, "[N]o", "No", 'n'};

constexpr unsigned char Escape = 0x1B;
constexpr unsigned char CtrlC = 0x03;
constexpr unsigned char CtrlD = 0x04;

// A key that sends more than Esc (an arrow, a function key, Alt with a key)
// sends the rest at once; a lone Esc is followed by nothing for longer.
constexpr int EscapeFollowMs = 50;

// Signals that end the process while a box waits must put the terminal back.
// Written before the handlers are installed, read only by them.
int SavedTerminal = -1;
struct termios SavedMode;
const int EndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];

void RestoreAndExit(int)
{
    tcsetattr(SavedTerminal, TCSAFLUSH, &SavedMode);
    static const char Line[] = "\r\n";
    (void)!write(SavedTerminal, Line, sizeof Line - 1);
    // Every run ends with 0, this one too.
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

void WriteText(int fd, const char *text) { WriteAll(fd, text, strlen(text)); }

// The texts end their lines with LF, the system's error texts perhaps with
// CR LF; output processing is off while the box is up, so each line is ended
// here with CR LF.
void WriteLines(int fd, const char *text)
{
    while (*text != 0) {
        const char *end = strchr(text, '\n');
        size_t length = end != nullptr ? size_t(end - text) : strlen(text);
        size_t shown = length > 0 && text[length - 1] == '\r' ? length - 1 : length;
        WriteAll(fd, text, shown);
        WriteText(fd, "\r\n");
        text += length;
        if (*text == '\n')
            text++;
    }
}

int OpenTerminal() { return open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC); }

// The next byte from the terminal if one comes within ms: 1 when read, 0 when
// none came, -1 when the terminal is gone.
int ReadKey(int terminal, unsigned char *key, int ms)
{
    for (;;) {
        struct pollfd ready = {terminal, POLLIN, 0};
        int count = poll(&ready, 1, ms);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            return 0;
        ssize_t got = read(terminal, key, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        return got == 1 ? 1 : -1;
    }
}

// After Esc: true when Esc stood alone; false when it began a longer key,
// whose remaining bytes are consumed here.
bool LoneEscape(int terminal)
{
    unsigned char next;
    if (ReadKey(terminal, &next, EscapeFollowMs) != 1)
        return true;
    if (next == '[') {
        // CSI: parameters and intermediates up to a final byte.
        while (ReadKey(terminal, &next, EscapeFollowMs) == 1 && (next < 0x40 || next > 0x7E)) {
        }
    } else if (next == 'O') {
        // SS3: one more byte.
        ReadKey(terminal, &next, EscapeFollowMs);
    }
    return false;
}

// The buttons of a box, in the order shown, and how it answers.
struct ButtonRow {
    Button buttons[3];
    int count;
    int defaultButton; // index into buttons
    int escapeAnswer;  // what Esc and Ctrl-C answer; 0: no choice
};

ButtonRow ButtonsOf(UINT style)
{
    ButtonRow row = {};
    switch (style & MB_TYPEMASK) {
    case MB_OKCANCEL:
        row.buttons[row.count++] = Ok;
        row.buttons[row.count++] = Cancel;
        break;
    case MB_YESNOCANCEL:
        row.buttons[row.count++] = Yes;
        row.buttons[row.count++] = No;
        row.buttons[row.count++] = Cancel;
        break;
    default:
        row.buttons[row.count++] = Ok;
        break;
    }
    // MB_DEFBUTTON1 to 3; one that names no button leaves the first.
    row.defaultButton = int((style & MB_DEFMASK) >> 8);
    if (row.defaultButton >= row.count)
        row.defaultButton = 0;
    // Esc answers Cancel, or OK where OK is the only button.
    const Button &last = row.buttons[row.count - 1];
    row.escapeAnswer = last.answer == IDCANCEL || row.count == 1 ? last.answer : 0;
    return row;
}

// Puts the terminal into one-key mode and has the ending signals put mode
// back; previous receives their handlers, for LeaveKeyMode.
void EnterKeyMode(int terminal, const struct termios &mode, struct sigaction previous[])
{
    SavedTerminal = terminal;
    SavedMode = mode;
    struct sigaction restore = {};
    restore.sa_handler = RestoreAndExit;
    sigemptyset(&restore.sa_mask);
    for (int signal : EndingSignals)
        sigaddset(&restore.sa_mask, signal);
    for (int i = 0; i < EndingSignalCount; i++)
        sigaction(EndingSignals[i], &restore, &previous[i]);

    // One key answers: no line editing and no echo. Ctrl-C comes as a key and
    // answers like Esc, so the mode is put back on that path as on the
    // others. Keys typed before the box was shown are dropped: they were not
    // meant for it.
    struct termios raw = mode;
    raw.c_lflag &= ~(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~(ICRNL | INLCR | IGNCR | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSAFLUSH, &raw);
}

void LeaveKeyMode(int terminal, const struct termios &mode, const struct sigaction previous[])
{
    tcsetattr(terminal, TCSAFLUSH, &mode);
    for (int i = 0; i < EndingSignalCount; i++)
        sigaction(EndingSignals[i], &previous[i], nullptr);
    SavedTerminal = -1;
}

// The caption, the text, then the buttons with the default in angle
// brackets: "<[Y]es>  [N]o  [C]ancel   (Enter: Yes)".
void DrawBox(int terminal, const char *text, const char *caption, const ButtonRow &row)
{
    WriteText(terminal, "\r\n== ");
    WriteText(terminal, caption);
    WriteText(terminal, " ==\r\n");
    WriteLines(terminal, text);
    WriteText(terminal, "\r\n");
    for (int i = 0; i < row.count; i++) {
        if (i > 0)
            WriteText(terminal, "  ");
        if (i == row.defaultButton)
            WriteText(terminal, "<");
        WriteText(terminal, row.buttons[i].label);
        if (i == row.defaultButton)
            WriteText(terminal, ">");
    }
    WriteText(terminal, "   (Enter: ");
    WriteText(terminal, row.buttons[row.defaultButton].name);
    WriteText(terminal, ")\r\n");
}

// Reads keys until one answers; 0 when the terminal went away or the user
// ended the input (Ctrl-D) without choosing.
int ReadAnswer(int terminal, const ButtonRow &row)
{
    for (;;) {
        unsigned char key;
        if (ReadKey(terminal, &key, -1) != 1)
            return 0;
        if (key == '\r' || key == '\n')
            return row.buttons[row.defaultButton].answer;
        if (key == CtrlC || (key == Escape && LoneEscape(terminal)))
            return row.escapeAnswer;
        if (key == CtrlD)
            return 0;
        for (int i = 0; i < row.count; i++) {
            if (key == row.buttons[i].key || key == row.buttons[i].key - 'a' + 'A')
                return row.buttons[i].answer;
        }
    }
}

} // namespace

bool AtTerminal() { return isatty(0) || isatty(1) || isatty(2); }

int TerminalMessageBox(const char *text, const char *caption, UINT style)
{
    ButtonRow row = ButtonsOf(style);
    // The controlling terminal, not standard input: the program's input or
    // output may be redirected, and then the user is still at the terminal.
    int terminal = OpenTerminal();
    if (terminal < 0)
        return -1;
    struct termios mode;
    if (tcgetattr(terminal, &mode) != 0) {
        close(terminal);
        return -1;
    }
    struct sigaction previous[EndingSignalCount];
    EnterKeyMode(terminal, mode, previous);
    DrawBox(terminal, text, caption, row);
    int answer = ReadAnswer(terminal, row);
    LeaveKeyMode(terminal, mode, previous);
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
    // ESC ] 52 ; c ; base64 BEL. Only the signature passes here; a longer
    // text is cut to what the buffer's base64 holds.
    char sequence[128];
    const char prefix[] = "\033]52;c;";
    memcpy(sequence, prefix, sizeof prefix - 1);
    size_t used = sizeof prefix - 1;
    size_t length = strlen(text);
    if (length > 60)
        length = 60;
    for (size_t i = 0; i < length; i += 3) {
        unsigned value = unsigned(static_cast<unsigned char>(text[i])) << 16;
        if (i + 1 < length)
            value |= unsigned(static_cast<unsigned char>(text[i + 1])) << 8;
        if (i + 2 < length)
            value |= static_cast<unsigned char>(text[i + 2]);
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

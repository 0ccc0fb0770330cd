// MessageBoxA's modal box and answer on the desktop: a box of the session's
// own dialogue tool (zenity, or kdialog on KDE), started directly and waited
// for. What a tool cannot honour of the box's style is noted where the tool's
// arguments are made, as FIXME.

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_layer.h"

extern char **environ;

namespace {

enum class Tool { Zenity, Kdialog };

// MB_OK: the box's one button is OK.
constexpr UINT OkOnly = 0x00000000;

struct Choice {
    Tool tool;
    char path[PATH_MAX];
};

bool IsSet(const char *name)
{
    const char *value = getenv(name);
    return value != nullptr && *value != 0;
}

// XDG_CURRENT_DESKTOP is a list such as "KDE" or "ubuntu:GNOME".
bool OnKde()
{
    const char *list = getenv("XDG_CURRENT_DESKTOP");
    while (list != nullptr && *list != 0) {
        const char *end = strchr(list, ':');
        size_t length = end != nullptr ? size_t(end - list) : strlen(list);
        if (length == 3 && strncmp(list, "KDE", 3) == 0)
            return true;
        list += length;
        if (*list == ':')
            list++;
    }
    return false;
}

// The tools to try, in order: kdialog first on KDE, zenity first elsewhere;
// only those on PATH, and none outside a graphical session.
int ChooseTools(Choice choices[2])
{
    if (!IsSet("WAYLAND_DISPLAY") && !IsSet("DISPLAY"))
        return 0;
    Tool order[2] = {Tool::Zenity, Tool::Kdialog};
    if (OnKde()) {
        order[0] = Tool::Kdialog;
        order[1] = Tool::Zenity;
    }
    int count = 0;
    for (Tool tool : order) {
        const char *name = tool == Tool::Zenity ? "zenity" : "kdialog";
        if (FindOnPath(name, choices[count].path, sizeof choices[count].path))
            choices[count++].tool = tool;
    }
    return count;
}

// The length of the well-formed UTF-8 character at text, 0 when the bytes
// there are not one.
size_t CharacterLength(const unsigned char *text, size_t left)
{
    unsigned char c = text[0];
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

// Longest form one byte of the text can take in a tool's argument: "&nbsp;".
constexpr size_t WorstGrowth = 6;

// The text as the tool's argument: well-formed UTF-8, whatever bytes a file
// name holds (a byte that is not part of a character shows as U+FFFD), and
// shown as it is, never taken as markup or escapes. zenity gets it with
// --no-markup and reads no escapes then. kdialog turns "\\" and "\n" into
// escapes and takes a text that looks like markup as markup, so for it the
// text is always rich text, with every special character written out.
// Returns a block to free, or nullptr.
char *ToolText(const char *text, Tool tool)
{
    size_t length = strlen(text);
    char *out = static_cast<char *>(malloc(length * WorstGrowth + 32));
    if (out == nullptr)
        return nullptr;
    size_t used = 0;
    auto put = [&](const char *piece) {
        size_t pieceLength = strlen(piece);
        memcpy(out + used, piece, pieceLength);
        used += pieceLength;
    };
    bool rich = tool == Tool::Kdialog;
    // One word for zenity, so that a text that began with "-" would still be
    // the text.
    if (!rich)
        put("--text=");
    if (rich)
        put("<qt>");
    bool afterBlank = true; // rich text folds runs of blanks into one
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length;) {
        size_t character = CharacterLength(bytes + i, length - i);
        if (character == 0) {
            put("\xEF\xBF\xBD");
            i++;
            afterBlank = false;
            continue;
        }
        char c = text[i];
        if (rich && c == '\n') {
            put("<br>");
        } else if (rich && c == ' ') {
            put(afterBlank ? "&nbsp;" : " ");
        } else if (rich && c == '&') {
            put("&amp;");
        } else if (rich && c == '<') {
            put("&lt;");
        } else if (rich && c == '>') {
            put("&gt;");
        } else if (rich && c == '\\') {
            put("\\\\");
        } else if (c != '\r') {
            memcpy(out + used, text + i, character);
            used += character;
        }
        afterBlank = c == ' ' || c == '\n';
        i += character;
    }
    if (rich)
        put("</qt>");
    out[used] = 0;
    return out;
}

// The arguments of a box; one more than the longest list, for the end.
constexpr int MaxArguments = 16;

struct Arguments {
    char *list[MaxArguments + 1];
    int count;
    void Add(const char *argument)
    {
        if (count < MaxArguments)
            list[count++] = const_cast<char *>(argument);
        list[count] = nullptr;
    }
};

// zenity's button labels; the extra button's label is what zenity prints
// when it is pressed.
const char ExtraButtonNo[] = "No";

void ZenityArguments(Arguments *arguments, const char *text, const char *caption, UINT style)
{
    UINT buttons = style & MB_TYPEMASK;
    UINT icon = style & MB_ICONMASK;
    UINT defaultButton = (style & MB_DEFMASK) >> 8;
    arguments->Add("zenity");
    if (buttons == MB_YESNOCANCEL || buttons == MB_OKCANCEL) {
        // Esc and the close button give the status of the Cancel button, so
        // that is Cancel; No is an extra button, told apart by its output.
        // FIXME: GTK orders the buttons itself: "No, Cancel, Yes", and
        // "Cancel, OK".
        arguments->Add("--question");
        arguments->Add(buttons == MB_YESNOCANCEL ? "--ok-label=Yes" : "--ok-label=OK");
        arguments->Add("--cancel-label=Cancel");
        if (buttons == MB_YESNOCANCEL) {
            arguments->Add("--extra-button");
            arguments->Add(ExtraButtonNo);
        }
        // FIXME: only the first button or Cancel can be the default; a
        // default No (MB_DEFBUTTON2 of MB_YESNOCANCEL) leaves Yes.
        if (defaultButton == unsigned(buttons == MB_YESNOCANCEL ? 2 : 1))
            arguments->Add("--default-cancel");
    } else {
        // FIXME: the box of MB_OK without an icon shows the information icon.
        arguments->Add(icon == MB_ICONWARNING ? "--warning" : "--info");
        arguments->Add("--ok-label=OK");
    }
    // A question box shows a question mark unless told otherwise; a box
    // without icon style has none.
    if (icon == MB_ICONINFORMATION)
        arguments->Add("--icon-name=dialog-information");
    else if (icon == MB_ICONWARNING)
        arguments->Add("--icon-name=dialog-warning");
    else if (buttons != OkOnly)
        arguments->Add("--icon-name=");
    arguments->Add("--title");
    arguments->Add(caption);
    arguments->Add("--no-markup");
    // Lines are wrapped where they pass zenity's width, which none of our
    // texts' own lines do; a long name is wrapped, as Windows wraps it,
    // instead of making the box wider than the screen.
    arguments->Add(text);
    // FIXME: MB_TOPMOST has no option; the dialogue is a new window of its
    // own and comes up in front.
}

void KdialogArguments(Arguments *arguments, const char *text, const char *caption, UINT style)
{
    UINT buttons = style & MB_TYPEMASK;
    arguments->Add("kdialog");
    arguments->Add("--title");
    arguments->Add(caption);
    // FIXME: kdialog chooses the icon by the kind of box, and the default
    // button is always the first: the information box shows a question mark
    // and Enter there answers OK. Esc answers the last button, Cancel (or
    // OK where it is the only one).
    if (buttons == MB_YESNOCANCEL) {
        arguments->Add("--yes-label");
        arguments->Add("Yes");
        arguments->Add("--no-label");
        arguments->Add("No");
        arguments->Add("--cancel-label");
        arguments->Add("Cancel");
        arguments->Add("--yesnocancel");
    } else if (buttons == MB_OKCANCEL) {
        arguments->Add("--yes-label");
        arguments->Add("OK");
        arguments->Add("--no-label");
        arguments->Add("Cancel");
        arguments->Add("--yesno");
    } else {
        arguments->Add((style & MB_ICONMASK) == MB_ICONWARNING ? "--sorry" : "--msgbox");
    }
    arguments->Add(text);
}

// What a dialogue tool left behind.
struct Outcome {
    int status; // as waitpid gives it
    char output[64];
    char errors[512];
};

// Appends what fd has to buffer, keeping the first size - 1 bytes; false at
// the end of the pipe.
bool Drain(int fd, char *buffer, size_t size, size_t *used)
{
    char chunk[512];
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0)
        return errno == EINTR || errno == EAGAIN;
    if (got == 0)
        return false;
    size_t keep = size - 1 - *used < size_t(got) ? size - 1 - *used : size_t(got);
    memcpy(buffer + *used, chunk, keep);
    *used += keep;
    buffer[*used] = 0;
    return true;
}

// The environment for the tool: ours, in a UTF-8 locale, which both tools
// need to take the text (zenity refuses a text it cannot convert from the
// locale's encoding); and in English, for the one message that is read.
char **ToolEnvironment()
{
    size_t count = 0;
    while (environ[count] != nullptr)
        count++;
    char **list = static_cast<char **>(malloc((count + 2) * sizeof(char *)));
    if (list == nullptr)
        return nullptr;
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        if (strncmp(environ[i], "LC_ALL=", 7) != 0)
            list[used++] = environ[i];
    }
    list[used++] = const_cast<char *>("LC_ALL=C.UTF-8");
    list[used] = nullptr;
    return list;
}

// Runs the tool and waits for it; false when it could not be started.
bool RunTool(const Choice &choice, char *const arguments[], Outcome *outcome)
{
    int outputPipe[2], errorPipe[2];
    if (pipe2(outputPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(errorPipe, O_CLOEXEC) != 0) {
        close(outputPipe[0]);
        close(outputPipe[1]);
        return false;
    }
    char **environment = ToolEnvironment();
    pid_t child;
    bool started =
        environment != nullptr && StartHelper(&child, {choice.path, false, arguments, -1,
                                                       outputPipe[1], errorPipe[1], environment});
    free(environment);
    close(outputPipe[1]);
    close(errorPipe[1]);
    if (started) {
        size_t outputUsed = 0, errorsUsed = 0;
        outcome->output[0] = outcome->errors[0] = 0;
        struct pollfd pipes[2] = {{outputPipe[0], POLLIN, 0}, {errorPipe[0], POLLIN, 0}};
        while (pipes[0].fd >= 0 || pipes[1].fd >= 0) {
            if (poll(pipes, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            if (pipes[0].revents != 0 &&
                !Drain(pipes[0].fd, outcome->output, sizeof outcome->output, &outputUsed))
                pipes[0].fd = -1;
            if (pipes[1].revents != 0 &&
                !Drain(pipes[1].fd, outcome->errors, sizeof outcome->errors, &errorsUsed))
                pipes[1].fd = -1;
        }
        while (waitpid(child, &outcome->status, 0) < 0 && errno == EINTR) {
        }
    }
    close(outputPipe[0]);
    close(errorPipe[0]);
    return started;
}

// zenity's exit statuses.
constexpr int ZenityAccepted = 0; // OK, or the box's one button
constexpr int ZenityRefused = 1;  // Cancel, an extra button, Esc, the close button

// The answer from how the tool ended; -1 when it showed no box (it could
// not reach the display, took its arguments amiss, or died).
int AnswerOf(Tool tool, UINT style, const Outcome &outcome)
{
    if (!WIFEXITED(outcome.status))
        return -1;
    int status = WEXITSTATUS(outcome.status);
    UINT buttons = style & MB_TYPEMASK;
    int first = buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    // What Esc and the close button answer: Cancel, or OK in a box that
    // has only OK.
    int dismissed = buttons == OkOnly ? IDOK : IDCANCEL;
    if (tool == Tool::Zenity) {
        if (status == ZenityAccepted)
            return first;
        if (status != ZenityRefused)
            return -1;
        // GTK, when it cannot open the display, says so and ends with the
        // same status as Cancel.
        if (strstr(outcome.errors, "cannot open display") != nullptr)
            return -1;
        size_t extra = sizeof ExtraButtonNo - 1;
        if (buttons == MB_YESNOCANCEL && strncmp(outcome.output, ExtraButtonNo, extra) == 0 &&
            (outcome.output[extra] == '\n' || outcome.output[extra] == 0))
            return IDNO;
        return dismissed;
    }
    // kdialog: 0 for Yes, OK or Continue; 1 for No; 2 for Cancel; other
    // statuses are its own failures.
    if (status == 0)
        return first;
    if (status == 1)
        return buttons == MB_YESNOCANCEL ? IDNO : dismissed;
    if (status == 2)
        return dismissed;
    return -1;
}

} // namespace

int DesktopMessageBox(const char *text, const char *caption, UINT style)
{
    Choice choices[2];
    int count = ChooseTools(choices);
    for (int i = 0; i < count; i++) {
        char *shown = ToolText(text, choices[i].tool);
        if (shown == nullptr)
            return -1;
        Arguments arguments = {};
        if (choices[i].tool == Tool::Zenity)
            ZenityArguments(&arguments, shown, caption, style);
        else
            KdialogArguments(&arguments, shown, caption, style);
        Outcome outcome = {};
        bool ran = RunTool(choices[i], arguments.list, &outcome);
        free(shown);
        int answer = ran ? AnswerOf(choices[i].tool, style, outcome) : -1;
        if (answer >= 0)
            return answer;
    }
    return -1;
}

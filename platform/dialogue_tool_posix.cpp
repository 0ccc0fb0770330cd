// MessageBoxA's modal box and answer on the desktop: a box of the session's
// own dialogue tool (zenity, or kdialog on KDE), started directly and waited
// for, and ended with us. What a tool cannot honour of the box's style is
// noted where the tool's arguments are made, as FIXME.

#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

#include "platform/posix_layer.h"

namespace {

enum class Tool { Zenity, Kdialog };

struct Choice {
    Tool tool;
    char path[PATH_MAX];
};

bool IsKde(const char *entry, size_t length, void *)
{
    return length == 3 && strncmp(entry, "KDE", 3) == 0;
}

// The tools to try, in order: kdialog first on KDE (XDG_CURRENT_DESKTOP is a
// list such as "KDE" or "ubuntu:GNOME"), zenity first elsewhere; only those
// on PATH.
int ChooseTools(Choice choices[2])
{
    Tool order[2] = {Tool::Zenity, Tool::Kdialog};
    if (AnyListEntry(getenv("XDG_CURRENT_DESKTOP"), IsKde, nullptr)) {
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

// A growing text in a block of the caller's, sized for the worst case.
struct Composer {
    char *out;
    size_t used;
    void Put(const char *piece, size_t length)
    {
        memcpy(out + used, piece, length);
        used += length;
    }
    void Put(const char *piece) { Put(piece, strlen(piece)); }
};

// Longest form one byte of the text can take in a tool's argument: "&nbsp;".
constexpr size_t WorstGrowth = 6;

// kdialog turns "\\" and "\n" into escapes and takes a text that looks like
// markup as markup, so for it the text is always rich text, with every
// special character written out; rich text also folds runs of blanks.
const char *RichForm(char c, bool afterBlank)
{
    switch (c) {
    case '\n':
        return "<br>";
    case ' ':
        return afterBlank ? "&nbsp;" : nullptr;
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '\\':
        return "\\\\";
    default:
        return nullptr;
    }
}

// The text as the tool's argument: well-formed UTF-8, whatever bytes a file
// name holds (a byte that is not part of a character shows as U+FFFD), and
// shown as it is, never taken as markup or escapes: zenity gets it with
// --no-markup and reads no escapes then; kdialog gets rich text. One word
// for zenity, so that a text that began with "-" would still be the text.
// Returns a block to free, or nullptr.
char *ToolText(const char *text, Tool tool)
{
    size_t length = strlen(text);
    Composer composer = {static_cast<char *>(malloc(length * WorstGrowth + 32)), 0};
    if (composer.out == nullptr)
        return nullptr;
    bool rich = tool == Tool::Kdialog;
    composer.Put(rich ? "<qt>" : "--text=");
    bool afterBlank = true;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    for (size_t i = 0; i < length;) {
        size_t character = Utf8Length(bytes + i, length - i);
        const char *form = character == 0 ? "\xEF\xBF\xBD"
                           : rich         ? RichForm(text[i], afterBlank)
                                          : nullptr;
        if (form != nullptr)
            composer.Put(form);
        else
            composer.Put(text + i, character);
        afterBlank = character != 0 && (text[i] == ' ' || text[i] == '\n');
        i += character == 0 ? 1 : character;
    }
    if (rich)
        composer.Put("</qt>");
    composer.out[composer.used] = 0;
    return composer.out;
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

// Each button's label has its access key, as on Windows (Alt and the
// underlined letter), but the one button of a box, which Enter presses
// (zenity 3 shows "_OK" there as it is). zenity's extra button's label is
// what zenity prints when it is pressed.
const char ExtraButtonNo[] = "_No";

// The version of zenity at path as major * 100 + minor, asked once: the
// options for the icon changed with the move to GTK 4 (3.90). 0 when it
// does not say.
int ZenityVersion(const char *path)
{
    static int known = -1;
    if (known >= 0)
        return known;
    known = 0;
    char *arguments[] = {const_cast<char *>("zenity"), const_cast<char *>("--version"), nullptr};
    char answer[32] = {};
    int status;
    if (!RunHelper(path, arguments, nullptr, answer, sizeof answer, &status))
        return known;
    char *end;
    long major = strtol(answer, &end, 10);
    long minor = *end == '.' ? strtol(end + 1, nullptr, 10) : 0;
    if (major > 0 && major < 100 && minor >= 0 && minor < 100)
        known = int(major * 100 + minor);
    return known;
}

// Esc and the close button give the status of the Cancel button, so that is
// Cancel; No is an extra button, told apart by its output. GTK orders the
// buttons itself: "No Cancel Yes" and "Cancel OK" on GTK 3, "Cancel Yes No"
// on GTK 4.
void ZenityButtons(Arguments *arguments, UINT style)
{
    UINT buttons = style & MB_TYPEMASK;
    UINT defaultButton = (style & MB_DEFMASK) >> 8;
    if (buttons == MB_OK) {
        arguments->Add((style & MB_ICONMASK) == MB_ICONWARNING ? "--warning" : "--info");
        arguments->Add("--ok-label=OK");
        return;
    }
    arguments->Add("--question");
    arguments->Add(buttons == MB_YESNOCANCEL ? "--ok-label=_Yes" : "--ok-label=_OK");
    arguments->Add("--cancel-label=_Cancel");
    if (buttons == MB_YESNOCANCEL) {
        arguments->Add("--extra-button");
        arguments->Add(ExtraButtonNo);
    }
    // FIXME: only the first button or Cancel can be the default; a default
    // No (MB_DEFBUTTON2 of MB_YESNOCANCEL) leaves Yes.
    if (defaultButton == unsigned(buttons == MB_YESNOCANCEL ? 2 : 1))
        arguments->Add("--default-cancel");
}

// zenity 3 takes --icon-name, and an empty one for none. zenity 4 (3.90 on)
// takes --icon (3.90 to 3.92 refuse --icon-name, later ones warn), draws an
// unknown or empty name as a broken image, and draws a question box's own
// icon without one.
// FIXME: zenity 4 has no question box without an icon; the information
// box (no icon style) shows the question mark there.
void ZenityIcon(Arguments *arguments, UINT style, int version)
{
    UINT icon = style & MB_ICONMASK;
    bool gtk4 = version >= 390;
    if (icon == MB_ICONINFORMATION)
        arguments->Add(gtk4 ? "--icon=dialog-information" : "--icon-name=dialog-information");
    else if (icon == MB_ICONWARNING)
        arguments->Add(gtk4 ? "--icon=dialog-warning" : "--icon-name=dialog-warning");
    else if ((style & MB_TYPEMASK) != MB_OK && !gtk4)
        arguments->Add("--icon-name=");
}

// FIXME: MB_TOPMOST has no option; the dialogue is a new window of its own
// and comes up in front. The box of MB_OK without an icon shows the
// information icon.
void ZenityArguments(Arguments *arguments, const Choice &choice, const char *text,
                     const char *caption, UINT style)
{
    arguments->Add("zenity");
    ZenityButtons(arguments, style);
    ZenityIcon(arguments, style, ZenityVersion(choice.path));
    arguments->Add("--title");
    arguments->Add(caption);
    arguments->Add("--no-markup");
    // The texts' lines are laid out already, long names broken: zenity's
    // own wrapping would only break them again in a narrow column.
    arguments->Add("--no-wrap");
    arguments->Add(text);
}

// kdialog's default button is always the first, and its Esc and close
// button answer Cancel (status 2) in every box with two or more buttons. So
// the information box, whose default is Cancel, is a yes/no box whose first
// button, "yes", is labelled Cancel and whose "no" is OK.
// FIXME: kdialog chooses the icon by the kind of box: the information box
// shows a question mark, the result box too, but for a warning, whose box
// keeps Yes the default.
void KdialogArguments(Arguments *arguments, const char *text, const char *caption, UINT style)
{
    UINT buttons = style & MB_TYPEMASK;
    arguments->Add("kdialog");
    arguments->Add("--title");
    arguments->Add(caption);
    if (buttons == MB_YESNOCANCEL) {
        arguments->Add("--yes-label");
        arguments->Add("&Yes");
        arguments->Add("--no-label");
        arguments->Add("&No");
        arguments->Add("--cancel-label");
        arguments->Add("&Cancel");
        arguments->Add((style & MB_ICONMASK) == MB_ICONWARNING ? "--warningyesnocancel"
                                                               : "--yesnocancel");
    } else if (buttons == MB_OKCANCEL) {
        bool cancelFirst = (style & MB_DEFMASK) == MB_DEFBUTTON2;
        arguments->Add("--yes-label");
        arguments->Add(cancelFirst ? "&Cancel" : "&OK");
        arguments->Add("--no-label");
        arguments->Add(cancelFirst ? "&OK" : "&Cancel");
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
};

// zenity's exit statuses.
constexpr int ZenityAccepted = 0; // OK, or the box's one button
constexpr int ZenityRefused = 1;  // Cancel, an extra button, Esc, the close button

// The answer from how the tool ended; -1 when it showed no box (it took its
// arguments amiss, or died). The display answered before the tool started;
// one that went away or turned the tool away (zenity then ends as if
// Cancel were pressed) is the rare case this cannot tell.
int AnswerOf(Tool tool, UINT style, const Outcome &outcome)
{
    if (!WIFEXITED(outcome.status))
        return -1;
    int status = WEXITSTATUS(outcome.status);
    UINT buttons = style & MB_TYPEMASK;
    int first = buttons == MB_YESNOCANCEL ? IDYES : IDOK;
    // What Esc and the close button answer: Cancel, or OK in a box that
    // has only OK.
    int dismissed = buttons == MB_OK ? IDOK : IDCANCEL;
    if (tool == Tool::Zenity) {
        if (status == ZenityAccepted)
            return first;
        if (status != ZenityRefused)
            return -1;
        size_t extra = sizeof ExtraButtonNo - 1;
        if (buttons == MB_YESNOCANCEL && strncmp(outcome.output, ExtraButtonNo, extra) == 0 &&
            (outcome.output[extra] == '\n' || outcome.output[extra] == 0))
            return IDNO;
        return dismissed;
    }
    // kdialog: 0 for its first button, 1 for No, 2 for Cancel (Esc and the
    // close button too); other statuses are its own failures.
    bool cancelFirst = buttons == MB_OKCANCEL && (style & MB_DEFMASK) == MB_DEFBUTTON2;
    if (status == 0)
        return cancelFirst ? IDCANCEL : first;
    if (status == 1)
        return buttons == MB_YESNOCANCEL ? IDNO : cancelFirst ? IDOK : dismissed;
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
            ZenityArguments(&arguments, choices[i], shown, caption, style);
        else
            KdialogArguments(&arguments, shown, caption, style);
        Outcome outcome = {};
        char **environment = Utf8Environment();
        bool ran = environment != nullptr &&
                   RunHelper(choices[i].path, arguments.list, environment, outcome.output,
                             sizeof outcome.output, &outcome.status);
        free(environment);
        free(shown);
        int answer = ran ? AnswerOf(choices[i].tool, style, outcome) : -1;
        if (answer >= 0)
            return answer;
    }
    return -1;
}

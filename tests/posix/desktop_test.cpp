// The Linux program started from the desktop, with no terminal: its boxes as
// the real zenity and the real kdialog show them in an X display of the
// tests' own (Xvfb), found and answered with xdotool as a user would, and
// what each answer leaves behind; the choice of tool and what it is given,
// through stand-ins; and where no box can be shown, the box on standard
// error.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

#include "close_window.h"
#include "fixture.h"
#include "virtual_display.h"
#include "settings.h"

namespace {

using Clock = std::chrono::steady_clock;

const char ResultQuestion[] =
    "\n\nCopy to clipboard and do not save?\nClick  [ Yes ]  to copy or  [ No ]  to save...";

std::string ResultText(const std::string &name, const std::string &digits)
{
    return "MD5 signature for:\n" + name + "\n\n" + digits + ResultQuestion;
}

// Where the tools of the test itself (Xvfb, xdotool, xclip, zenity) are.
std::string SystemPath()
{
    const char *path = getenv("PATH");
    return path != nullptr ? path : "/usr/bin:/bin";
}

// Runs a command of the test's with DISPLAY set and returns its output; the
// exit status in *status. Killed when it has not ended by the limit.
std::string Capture(const std::vector<std::string> &command, const std::string &display,
                    int *status = nullptr)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    std::vector<char *> argv;
    for (const std::string &word : command)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);
    std::string displayVariable = "DISPLAY=" + display;
    std::string pathVariable = "PATH=" + SystemPath();
    char *envp[] = {displayVariable.data(), pathVariable.data(), nullptr};
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(pipeEnds[1], 1);
        dup2(null, 2);
        execvpe(argv[0], argv.data(), envp);
        _exit(127);
    }
    close(pipeEnds[1]);
    std::string output;
    auto deadline = Clock::now() + Patience;
    for (;;) {
        struct pollfd ready = {pipeEnds[0], POLLIN, 0};
        int left = int(
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (left <= 0 || poll(&ready, 1, left) <= 0) {
            kill(child, SIGKILL);
            break;
        }
        char chunk[4096];
        ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
        if (got <= 0)
            break;
        output.append(chunk, size_t(got));
    }
    close(pipeEnds[0]);
    int result = 0;
    waitpid(child, &result, 0);
    if (status != nullptr)
        *status = result;
    return output;
}

// The arguments of the running child of parent called name; empty when there
// is none.
std::vector<std::string> ChildArguments(pid_t parent, const std::string &name)
{
    std::vector<std::string> arguments;
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return arguments;
    while (struct dirent *entry = readdir(processes)) {
        std::string base = std::string("/proc/") + entry->d_name;
        std::string stat = ReadAll(base + "/stat");
        // pid (comm) state ppid ...
        size_t close = stat.rfind(')');
        size_t open = stat.find('(');
        if (close == std::string::npos || open == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 2));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid != parent || stat.substr(open + 1, close - open - 1) != name)
            continue;
        std::string line = ReadAll(base + "/cmdline");
        for (size_t start = 0; start < line.size();) {
            size_t end = line.find('\0', start);
            arguments.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        break;
    }
    closedir(processes);
    return arguments;
}

bool Contains(const std::vector<std::string> &list, const std::string &item)
{
    return std::find(list.begin(), list.end(), item) != list.end();
}

// How the user answers a box: a key, a button by its label's access key
// (Alt and its underlined letter, which every tool's buttons have), or the
// close button.
struct Press {
    enum { Key, Button, CloseButton } kind;
    std::string key; // an xdotool key, or the label's letter
};
const Press Enter = {Press::Key, "Return"};
const Press Esc = {Press::Key, "Escape"};
const Press CloseButton = {Press::CloseButton, ""};
Press Button(const char *letter) { return {Press::Button, letter}; }

// The desktop's boxes as the real dialogue tool (the parameter: zenity or
// kdialog, the only one on the program's PATH) shows them in a display of
// the tests' own, answered as a user would.
class DesktopTest : public ProgramTest, public testing::WithParamInterface<std::string> {
  protected:
    static void SetUpTestSuite()
    {
        const char *base = getenv("TMPDIR");
        screen = StartVirtualDisplay("1280x1024x24",
                                     std::string(base != nullptr && *base != 0 ? base : "/tmp") +
                                         "/orvik-xvfb-" + std::to_string(getpid()) + ".log");
    }

    static void TearDownTestSuite() { StopVirtualDisplay(&screen); }

    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(screen.name.empty()) << DisplayState(screen);
        tool = GetParam();
        // The real tools, found on the program's PATH as on a desktop; the
        // dialogue tool through a script that keeps what it says on
        // standard error, for the failure messages.
        for (const std::string &name : {tool, std::string("xclip")}) {
            std::string found = Capture({"sh", "-c", "command -v " + name}, screen.name);
            found.erase(found.find_last_not_of('\n') + 1);
            ASSERT_FALSE(found.empty()) << name << " is not installed (scripts/setup)";
            if (name == tool) {
                WriteAll(bin + "/" + tool, "#!/bin/sh\nexec '" + found + "' \"$@\" 2>>'" +
                                               Log(tool + "-errors") + "'\n");
                chmod((bin + "/" + tool).c_str(), 0755);
            } else {
                // Noted before it runs: the program waits for the xclip it
                // starts, so once the program has ended, no note means no
                // copy, although the clipboard's owner changes later.
                WriteAll(bin + "/xclip", "#!/bin/sh\necho \"$*\" >> '" + Log("xclip-runs") +
                                             "'\nexec '" + found + "' \"$@\"\n");
                chmod((bin + "/xclip").c_str(), 0755);
            }
        }
        InstallFake("xdg-open");
    }

    Launch StartOnDesktop(std::vector<std::string> arguments) const
    {
        Launch launch = Start(std::move(arguments), {"DISPLAY=" + screen.name});
        launch.errorLog = Path("errors");
        return launch;
    }

    std::string Failure() const
    {
        return ReadAll(Path("errors")) + ReadAll(Log(tool + "-errors")) + DisplayState(screen);
    }

    // The box's window, once it is up; empty after the limit.
    std::string WaitForBox() const
    {
        auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            std::string windows =
                Capture({"xdotool", "search", "--onlyvisible", "--name", "^Orvik$"}, screen.name);
            if (!windows.empty())
                return windows.substr(0, windows.find('\n'));
            usleep(10000);
        }
        return "";
    }

    // Whether window has gone from the screen within the limit.
    bool WaitForBoxToGo(const std::string &window) const
    {
        auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            std::string windows =
                Capture({"xdotool", "search", "--onlyvisible", "--name", "^Orvik$"}, screen.name);
            if (windows.find(window + "\n") == std::string::npos)
                return true;
            usleep(10000);
        }
        return false;
    }

    // The box's geometry (x, y, width, height) once it has settled: two
    // looks a moment apart agree, as a box may grow after it is mapped.
    std::vector<int> Geometry(const std::string &window) const
    {
        std::vector<int> last;
        auto deadline = Clock::now() + Patience;
        for (;;) {
            std::istringstream shell(
                Capture({"xdotool", "getwindowgeometry", "--shell", window}, screen.name));
            std::vector<int> values(4, -1);
            const char *names[] = {"X=", "Y=", "WIDTH=", "HEIGHT="};
            for (std::string line; std::getline(shell, line);) {
                for (int i = 0; i < 4; i++) {
                    if (line.rfind(names[i], 0) == 0)
                        values[size_t(i)] = std::stoi(line.substr(strlen(names[i])));
                }
            }
            if (values == last || Clock::now() >= deadline)
                return values;
            last = values;
            usleep(300000);
        }
    }

    // Presses a key or a button in the window, or its close button: the
    // window manager's request to close (WM_DELETE_WINDOW), made here as
    // there is none.
    void Answer(const std::string &window, const Press &press) const
    {
        if (press.kind == Press::CloseButton) {
            EXPECT_TRUE(RequestClose(screen.name, std::stoul(window)));
            return;
        }
        std::string key = press.kind == Press::Button ? "alt+" + press.key : press.key;
        int status = 0;
        Capture({"xdotool", "windowfocus", "--sync", window, "key", key}, screen.name, &status);
        EXPECT_TRUE(ExitedWithZero(status)) << "xdotool key " << key;
    }

    // The arguments the program gave the tool, while the box is up.
    std::vector<std::string> Shown(pid_t program) const { return ChildArguments(program, tool); }

    // Whether the tool was given text: zenity as it is, kdialog as rich
    // text ("<br>" for a line break, "&nbsp;" for a blank after a blank).
    bool ShowsText(const std::vector<std::string> &shown, const std::string &text) const
    {
        std::string form = tool == "zenity" ? "--text=" : "<qt>";
        bool afterBlank = true;
        for (char c : text) {
            if (tool == "zenity")
                form += c;
            else if (c == '\n')
                form += "<br>";
            else if (c == ' ' && afterBlank)
                form += "&nbsp;";
            else if (c == '&' || c == '<' || c == '>')
                form += c == '&' ? "&amp;" : c == '<' ? "&lt;" : "&gt;";
            else if (c == '\\')
                form += "\\\\";
            else
                form += c;
            afterBlank = c == ' ' || c == '\n';
        }
        if (tool != "zenity")
            form += "</qt>";
        return Contains(shown, form);
    }

    // Whether the text the tool was given holds part.
    bool ShowsPart(const std::vector<std::string> &shown, const std::string &part) const
    {
        return std::any_of(shown.begin(), shown.end(), [&](const std::string &argument) {
            return argument.find(part) != std::string::npos;
        });
    }

    // The clipboard once it holds expected, or what it holds at the limit.
    // xclip leaves a process behind to serve the text, and the one that the
    // program waited for may end before that one has taken the clipboard.
    std::string Clipboard(const std::string &expected) const
    {
        auto deadline = Clock::now() + Patience;
        for (;;) {
            std::string text = Capture({"xclip", "-o", "-selection", "clipboard"}, screen.name);
            if (text == expected || Clock::now() >= deadline)
                return text;
            usleep(10000);
        }
    }

    void SetClipboard(const std::string &text) const
    {
        WriteAll(Path("clip"), text);
        // xclip stays to serve the selection: not on the pipe of Capture.
        Capture(
            {"sh", "-c", "xclip -selection clipboard < '" + Path("clip") + "' > /dev/null 2>&1"},
            screen.name);
    }

    std::string tool;
    static VirtualDisplay screen;
};

VirtualDisplay DesktopTest::screen;

// Each box, answered every way it can be, and what the answer did: the
// default is Yes in the result box and Cancel in the information box; Esc
// and the close button are Cancel, never No.
TEST_P(DesktopTest, BoxesAnswerAsOnWindows)
{
    struct Case {
        const char *label;
        bool information; // else the result box for the file
        Press press;
        bool copies;
        bool saves;
        bool opens;
    };
    const Case cases[] = {
        {"result: Enter takes the default, Yes", false, Enter, true, false, false},
        {"result: Yes", false, Button("y"), true, false, false},
        {"result: No", false, Button("n"), false, true, false},
        {"result: Cancel", false, Button("c"), false, false, false},
        {"result: Esc is Cancel", false, Esc, false, false, false},
        {"result: the close button is Cancel", false, CloseButton, false, false, false},
        {"information: Enter takes the default, Cancel", true, Enter, false, false, false},
        {"information: OK opens the home page", true, Button("o"), false, false, true},
        {"information: Cancel", true, Button("c"), false, false, false},
        {"information: Esc is Cancel", true, Esc, false, false, false},
        {"information: the close button is Cancel", true, CloseButton, false, false, false},
    };
    std::string content = Pattern(70001);
    std::string file = Path("data.bin");
    WriteAll(file, content);
    std::string digits = Md5Hex(content);
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(file + ".MD5.txt");
        std::filesystem::remove(Log("xdg-open"));
        std::filesystem::remove(Log("xclip-runs"));
        SetClipboard("before");
        ASSERT_EQ("before", Clipboard("before"));

        DetachedRun run(StartOnDesktop(test.information ? std::vector<std::string>{}
                                                        : std::vector<std::string>{file}),
                        Path("output"));
        std::string window = WaitForBox();
        ASSERT_FALSE(window.empty()) << Failure();
        std::vector<std::string> shown = Shown(run.Pid());
        EXPECT_TRUE(
            ShowsText(shown, test.information ? InformationText() : ResultText(file, digits)));
        Answer(window, test.press);
        int status = run.Wait();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("output")));
        EXPECT_EQ("", ReadAll(Path("errors")));
        EXPECT_EQ(test.copies, Exists(Log("xclip-runs")));
        std::string expected = test.copies ? digits : "before";
        EXPECT_EQ(expected, Clipboard(expected));
        if (test.saves)
            EXPECT_EQ(digits, ReadAll(file + ".MD5.txt"));
        else
            EXPECT_FALSE(Exists(file + ".MD5.txt"));
        ExpectHomePageOpened(test.opens);
    }
}

// The error box has one button: every way of closing it ends the run, with
// nothing written.
TEST_P(DesktopTest, ErrorBoxShowsTheSystemsText)
{
    for (const Press &press : {Enter, Esc, CloseButton}) {
        SCOPED_TRACE(press.kind == Press::CloseButton ? "close button" : press.key);
        DetachedRun run(StartOnDesktop({"/", Path("missing")}), Path("output"));
        std::string window = WaitForBox();
        ASSERT_FALSE(window.empty()) << Failure();
        EXPECT_TRUE(ShowsText(Shown(run.Pid()), strerror(ENOENT)));
        Answer(window, press);
        int status = run.Wait();
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("errors")));
        EXPECT_FALSE(Exists(Path("missing.MD5.txt")));
    }
}

// Yes where the session has no clipboard (no tool, no terminal): the user
// is told, in an error box, instead of being left to think it was copied.
TEST_P(DesktopTest, YesWithoutAClipboardSaysSo)
{
    std::filesystem::remove(bin + "/xclip");
    std::string file = Path("data.bin");
    WriteAll(file, "abc");
    DetachedRun run(StartOnDesktop({file}), Path("output"));
    std::string window = WaitForBox();
    ASSERT_FALSE(window.empty()) << Failure();
    Answer(window, Button("y"));
    ASSERT_TRUE(WaitForBoxToGo(window)) << Failure();
    std::string errorBox = WaitForBox();
    ASSERT_FALSE(errorBox.empty()) << "no error box\n" << Failure();
    EXPECT_TRUE(ShowsText(Shown(run.Pid()), strerror(ENOTSUP)));
    Answer(errorBox, Enter);
    EXPECT_TRUE(ExitedWithZero(run.Wait()));
    EXPECT_FALSE(Exists(file + ".MD5.txt"));
}

// A name of 200 characters, most of them one component that no dialogue
// breaks, is broken over lines as the Windows box breaks it, so that the
// box, its digits and its buttons stay on the screen (1280 pixels).
TEST_P(DesktopTest, LongNamesKeepTheBoxOnTheScreen)
{
    std::string file = scratch + "/" + std::string(200 - scratch.size() - 1, 'f');
    WriteAll(file, "abc");
    DetachedRun run(StartOnDesktop({file}), Path("output"));
    std::string window = WaitForBox();
    ASSERT_FALSE(window.empty()) << Failure();
    std::vector<int> box = Geometry(window);
    RecordProperty("width", box[2]);
    EXPECT_GE(box[0], 0);
    EXPECT_LE(box[0] + box[2], 1280) << "box " << box[2] << " pixels wide at " << box[0];
    EXPECT_LE(box[1] + box[3], 1024) << "box " << box[3] << " pixels high at " << box[1];
    // The lines as the box lays them out: the tools would not break the
    // name themselves (zenity 4 only in a narrow column, kdialog not at all).
    size_t longest = 0;
    for (std::string argument : Shown(run.Pid())) {
        if (argument.find(Md5Hex("abc")) == std::string::npos)
            continue;
        for (size_t at; (at = argument.find("<br>")) != std::string::npos;)
            argument.replace(at, 4, "\n");
        std::istringstream lines(argument);
        for (std::string line; std::getline(lines, line);)
            longest = std::max(longest, line.size());
    }
    EXPECT_GT(longest, 0u) << "no digits shown";
    EXPECT_LE(longest, 100u);
    Answer(window, Button("n"));
    EXPECT_TRUE(ExitedWithZero(run.Wait()));
    EXPECT_EQ(Md5Hex("abc"), ReadAll(file + ".MD5.txt"));
}

// Ending the program while its box is up takes the box with it: a box left
// on the screen would answer nobody.
TEST_P(DesktopTest, TheBoxEndsWithTheProgram)
{
    std::string file = Path("data.bin");
    WriteAll(file, "abc");
    for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signal));
        DetachedRun run(StartOnDesktop({file}), Path("output"));
        std::string window = WaitForBox();
        ASSERT_FALSE(window.empty()) << Failure();
        kill(run.Pid(), signal);
        int status = run.Wait();
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_TRUE(WaitForBoxToGo(window));
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
    }
}

// A display that does not answer: the tool is not even started, and the box
// goes to standard error, whatever the tool would have said.
TEST_P(DesktopTest, NoDisplayIsNoBox)
{
    std::string file = Path("data.bin");
    WriteAll(file, "abc");
    Launch launch = Start({file}, {"DISPLAY=:97"});
    launch.errorLog = Path("errors");
    EXPECT_TRUE(ExitedWithZero(RunDetached(launch, Path("output"))));
    EXPECT_EQ("Orvik: " + ResultText(file, Md5Hex("abc")) + "\n", ReadAll(Path("errors")));
    AwaitFakes();
    EXPECT_FALSE(Exists(Log(tool + "-errors")));
    EXPECT_FALSE(Exists(file + ".MD5.txt"));
}

// A file name is shown as it is: no markup, no escapes, and a byte that is
// no character in UTF-8 as U+FFFD, which zenity needs to take the text at
// all.
TEST_P(DesktopTest, NamesAreShownLiterally)
{
    std::string name = Path("<b>bold<b> &amp; \\n\xff.bin");
    std::string shownName = Path("<b>bold<b> &amp; \\n\xEF\xBF\xBD.bin");
    WriteAll(name, "abc");
    DetachedRun run(StartOnDesktop({name}), Path("output"));
    std::string window = WaitForBox();
    ASSERT_FALSE(window.empty()) << Failure();
    std::vector<std::string> shown = Shown(run.Pid());
    if (tool == "zenity") {
        EXPECT_TRUE(Contains(shown, "--no-markup"));
    }
    EXPECT_TRUE(ShowsText(shown, ResultText(shownName, Md5Hex("abc"))));
    Answer(window, Button("n"));
    EXPECT_TRUE(ExitedWithZero(run.Wait()));
    // The signature file keeps the name's own bytes.
    EXPECT_EQ(Md5Hex("abc"), ReadAll(name + ".MD5.txt"));
}

INSTANTIATE_TEST_SUITE_P(Tools, DesktopTest, testing::Values("zenity", "kdialog"),
                         [](const testing::TestParamInfo<std::string> &tested) {
                             return tested.param;
                         });

// A dialogue tool that cannot start, dies, or takes its arguments amiss
// shows no box, although the display answers: the box goes to standard
// error, and nothing is done.
TEST_F(ProgramTest, FailingDialogueToolFallsBackToStandardError)
{
    struct Case {
        const char *label;
        std::string script; // the stand-in zenity; empty: none on PATH
    };
    const Case cases[] = {
        {"no tool", ""},
        {"the tool cannot start", "#!/nonexistent/interpreter\n"},
        {"the tool dies", "#!/bin/sh\nkill -9 $$\n"},
        {"the tool takes its arguments amiss", "#!/bin/sh\nexit 255\n"},
    };
    std::string file = Path("data.bin");
    WriteAll(file, "abc");
    InstallFake("xclip");
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(bin + "/zenity");
        if (!test.script.empty()) {
            WriteAll(bin + "/zenity", test.script);
            chmod((bin + "/zenity").c_str(), 0755);
        }
        Launch launch = Start({file}, {"DISPLAY=:97", DisplayThatAnswers()});
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("output")));
        EXPECT_EQ("Orvik: " + ResultText(file, Md5Hex("abc")) + "\n", ReadAll(Path("errors")));
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
        EXPECT_FALSE(Ran("xclip"));
    }
}

// The choice of kdialog, and what it is given: a stand-in that records its
// arguments and ends with kdialog's statuses (0 its first button, 1 No, 2
// Cancel, which Esc and the close button give too). The information box's
// first button, its default, is Cancel.
TEST_F(ProgramTest, KdialogOnKde)
{
    struct Case {
        const char *label;
        std::vector<std::string> environment;
        bool zenityToo;
        bool information;
        int status;
        bool copies;
        bool saves;
        bool opens;
    };
    const std::string onKde = "XDG_CURRENT_DESKTOP=KDE";
    const Case cases[] = {
        {"Yes", {onKde}, true, false, 0, true, false, false},
        {"No", {onKde}, true, false, 1, false, true, false},
        {"Cancel", {onKde}, true, false, 2, false, false, false},
        {"one of several desktops",
         {"XDG_CURRENT_DESKTOP=Plasma:KDE"},
         true,
         false,
         1,
         false,
         true,
         false},
        {"not on KDE, but the only tool", {}, false, false, 0, true, false, false},
        {"information: OK", {onKde}, true, true, 1, false, false, true},
        {"information: Cancel", {onKde}, true, true, 0, false, false, false},
        {"information: Esc", {onKde}, true, true, 2, false, false, false},
    };
    std::string file = Path("a <b> & \\n.bin");
    WriteAll(file, "abc");
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        ClearFakes();
        std::filesystem::remove(file + ".MD5.txt");
        InstallFake("kdialog", test.status);
        InstallFake("xclip");
        InstallFake("xdg-open");
        if (test.zenityToo)
            InstallFake("zenity", 0);
        std::vector<std::string> environment = test.environment;
        environment.push_back("DISPLAY=:97");
        environment.push_back(DisplayThatAnswers());
        Launch launch =
            Start(test.information ? std::vector<std::string>{} : std::vector<std::string>{file},
                  environment);
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("errors")));
        EXPECT_FALSE(Ran("zenity"));

        std::string arguments = ReadAll(Log("kdialog"));
        EXPECT_EQ(0u, arguments.find("--title Orvik ")) << arguments;
        if (test.information) {
            EXPECT_NE(std::string::npos,
                      arguments.find("--yes-label &Cancel --no-label &OK --yesno <qt>"))
                << arguments;
        } else {
            // Rich text throughout, so that nothing of the name is taken as
            // markup or as one of kdialog's escapes; blanks kept.
            EXPECT_NE(std::string::npos,
                      arguments.find("--yesnocancel <qt>MD5 signature for:<br>" + scratch +
                                     "/a &lt;b&gt; &amp; \\\\n.bin<br><br>" + Md5Hex("abc") +
                                     "<br><br>Copy to clipboard and do not save?<br>Click "
                                     "&nbsp;[ Yes ] &nbsp;to copy or &nbsp;[ No ] &nbsp;to "
                                     "save...</qt>"))
                << arguments;
        }
        EXPECT_EQ(test.copies, Ran("xclip"));
        EXPECT_EQ(test.saves, Exists(file + ".MD5.txt"));
        if (test.opens)
            EXPECT_TRUE(WaitForLog("xdg-open"));
        else
            EXPECT_FALSE(Ran("xdg-open"));
    }
}

// With no terminal and no desktop (a cron job, a script) a box cannot be
// shown: its caption and text go to standard error as one block, and the
// run answers as with no choice: nothing copied, saved or opened.
TEST_F(ProgramTest, HeadlessBoxesGoToStandardError)
{
    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        std::string errors; // expected; empty: computed below
    };
    std::string file = Path("data.bin");
    WriteAll(file, "abc");
    std::string controlled = Path("a\x1b[2J\x07.bin");
    WriteAll(controlled, "abc");
    InstallFake("xdg-open");
    InstallFake("xclip");
    InstallFake("zenity");
    const Case cases[] = {
        {"error box", {"/", Path("missing")}, std::string("Orvik: ") + strerror(ENOENT) + "\n"},
        {"result box", {file}, "Orvik: " + ResultText(file, Md5Hex("abc")) + "\n"},
        {"control characters of a name are not passed on",
         {controlled},
         "Orvik: " + ResultText(Path("a?[2J?.bin"), Md5Hex("abc")) + "\n"},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        Launch launch = Start(test.arguments);
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("output")));
        EXPECT_EQ(test.errors, ReadAll(Path("errors")));
        EXPECT_FALSE(Ran("zenity"));
        EXPECT_FALSE(Ran("xclip"));
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
        EXPECT_FALSE(Exists(controlled + ".MD5.txt"));
    }

    // The information box: its text, and no page opened.
    Launch launch = Start({});
    launch.errorLog = Path("errors");
    EXPECT_TRUE(ExitedWithZero(RunDetached(launch, Path("output"))));
    std::string errors = ReadAll(Path("errors"));
    EXPECT_EQ(0u, errors.find("Orvik: Orvik v" ORVIK_VERSION)) << errors;
    EXPECT_NE(std::string::npos, errors.find("\nCheck for update?\n")) << errors;
    EXPECT_EQ('\n', errors.back());
    EXPECT_FALSE(Ran("xdg-open"));
}

} // namespace

// The Linux program started from the desktop, with no terminal: its boxes as
// the real zenity shows them in an X display of the tests' own (Xvfb), found
// and answered with xdotool as a user would, and what each answer leaves
// behind; kdialog through a stand-in that answers as kdialog does; and where
// no box can be shown, the box on standard error.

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
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "close_window.h"
#include "fixture.h"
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

// What the user does in the box.
enum class Act { Keys, CloseButton };

class DesktopTest : public ProgramTest {
  protected:
    // One display for the group, made as the Wine suite makes its own.
    static void SetUpTestSuite()
    {
        int pipeEnds[2];
        ASSERT_EQ(0, pipe(pipeEnds));
        std::string fd = std::to_string(pipeEnds[1]);
        const char *base = getenv("TMPDIR");
        serverLog = std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/orvik-xvfb-" +
                    std::to_string(getpid()) + ".log";
        server = fork();
        if (server == 0) {
            // The display must not outlive a test run that is killed.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            close(pipeEnds[0]);
            int null = open("/dev/null", O_RDWR);
            int log = open(serverLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(null, 0);
            dup2(null, 1);
            dup2(log >= 0 ? log : null, 2);
            // -noreset: by default the server starts afresh when its last
            // client leaves, and a box started then finds no display.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        std::string number;
        auto deadline = Clock::now() + Patience;
        while (number.empty() || number.back() != '\n') {
            struct pollfd ready = {pipeEnds[0], POLLIN, 0};
            char c;
            if (Clock::now() >= deadline || poll(&ready, 1, 100) < 0)
                break;
            if ((ready.revents & (POLLIN | POLLHUP)) != 0) {
                if (read(pipeEnds[0], &c, 1) != 1)
                    break;
                number += c;
            }
        }
        close(pipeEnds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb reported no display";
        display = ":" + number.substr(0, number.size() - 1);
    }

    static void TearDownTestSuite()
    {
        if (server > 0) {
            kill(server, SIGTERM);
            waitpid(server, nullptr, 0);
            server = -1;
        }
        unlink(serverLog.c_str());
    }

    void SetUp() override
    {
        ProgramTest::SetUp();
        ASSERT_FALSE(display.empty());
        // The real tools, found on the program's PATH as on a desktop;
        // zenity through a script that keeps what it says on standard
        // error, for the failure messages.
        for (const char *tool : {"zenity", "xclip"}) {
            std::string found = Capture({"sh", "-c", std::string("command -v ") + tool}, display);
            found.erase(found.find_last_not_of('\n') + 1);
            ASSERT_FALSE(found.empty()) << tool << " is not installed";
            if (std::string(tool) == "zenity") {
                WriteAll(bin + "/zenity", "#!/bin/sh\nexec '" + found + "' \"$@\" 2>>'" +
                                              Log("zenity-errors") + "'\n");
                chmod((bin + "/zenity").c_str(), 0755);
            } else {
                std::filesystem::create_symlink(found, bin + "/" + tool);
            }
        }
        InstallFake("xdg-open");
    }

    Launch StartOnDesktop(std::vector<std::string> arguments) const
    {
        Launch launch = Start(std::move(arguments), {"DISPLAY=" + display});
        launch.errorLog = Path("errors");
        return launch;
    }

    // What the display server said, and whether it still runs: for the
    // message when no box came.
    static std::string ServerState()
    {
        int status = 0;
        std::string state = waitpid(server, &status, WNOHANG) == server
                                ? "Xvfb ended: " + Describe(status)
                                : "Xvfb runs on " + display;
        return state + "\n" + ReadAll(serverLog);
    }

    // The box's window, once it is up; empty after the limit.
    std::string WaitForBox() const
    {
        auto deadline = Clock::now() + Patience;
        while (Clock::now() < deadline) {
            std::string windows =
                Capture({"xdotool", "search", "--onlyvisible", "--name", "^Orvik$"}, display);
            if (!windows.empty())
                return windows.substr(0, windows.find('\n'));
            usleep(10000);
        }
        return "";
    }

    // Presses keys in the window, or its close button: the window manager's
    // request to close (WM_DELETE_WINDOW), made here as there is none.
    void Answer(const std::string &window, Act act, const std::string &keys) const
    {
        if (act == Act::Keys) {
            std::vector<std::string> command = {"xdotool", "windowfocus", "--sync", window, "key"};
            std::istringstream words(keys);
            for (std::string key; words >> key;)
                command.push_back(key);
            int status = 0;
            Capture(command, display, &status);
            EXPECT_TRUE(ExitedWithZero(status)) << "xdotool " << keys;
            return;
        }
        EXPECT_TRUE(RequestClose(display, std::stoul(window)));
    }

    // The clipboard once it holds expected, or what it holds at the limit.
    // xclip leaves a process behind to serve the text, and the one that the
    // program waited for may end before that one has taken the clipboard.
    std::string Clipboard(const std::string &expected) const
    {
        auto deadline = Clock::now() + Patience;
        for (;;) {
            std::string text = Capture({"xclip", "-o", "-selection", "clipboard"}, display);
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
            display);
    }

    static pid_t server;
    static std::string display;
    static std::string serverLog;
};

pid_t DesktopTest::server = -1;
std::string DesktopTest::display;
std::string DesktopTest::serverLog;

// Each box, answered every way it can be, and what the answer did. The keys
// move between zenity's buttons, which GTK lays out as "No Cancel Yes" and
// "Cancel OK", the default having the focus.
TEST_F(DesktopTest, BoxesAnswerAsOnWindows)
{
    struct Case {
        const char *label;
        bool information; // else the result box for the file
        Act act;
        std::string keys;
        bool copies;
        bool saves;
        bool opens;
    };
    const Case cases[] = {
        {"result: Enter takes the default, Yes", false, Act::Keys, "Return", true, false, false},
        {"result: Yes", false, Act::Keys, "space", true, false, false},
        {"result: No", false, Act::Keys, "Left Left space", false, true, false},
        {"result: Cancel", false, Act::Keys, "Left space", false, false, false},
        {"result: Esc is Cancel", false, Act::Keys, "Escape", false, false, false},
        {"result: the close button is Cancel", false, Act::CloseButton, "", false, false, false},
        {"information: Enter takes the default, Cancel", true, Act::Keys, "Return", false, false,
         false},
        {"information: OK opens the home page", true, Act::Keys, "Right space", false, false, true},
        {"information: Esc is Cancel", true, Act::Keys, "Escape", false, false, false},
        {"information: the close button is Cancel", true, Act::CloseButton, "", false, false,
         false},
    };
    std::string content = Pattern(70001);
    std::string file = Path("data.bin");
    WriteAll(file, content);
    std::string digits = Md5Hex(content);
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(file + ".MD5.txt");
        std::filesystem::remove(Log("xdg-open"));
        SetClipboard("before");
        ASSERT_EQ("before", Clipboard("before"));

        DetachedRun run(StartOnDesktop(test.information ? std::vector<std::string>{}
                                                        : std::vector<std::string>{file}),
                        Path("output"));
        std::string window = WaitForBox();
        ASSERT_FALSE(window.empty())
            << ReadAll(Path("errors")) << ReadAll(Log("zenity-errors")) << ServerState();
        std::vector<std::string> shown = ChildArguments(run.Pid(), "zenity");
        EXPECT_TRUE(Contains(shown, "--no-markup"));
        if (!test.information) {
            EXPECT_TRUE(Contains(shown, "--text=" + ResultText(file, digits)));
        } else {
            EXPECT_TRUE(Contains(shown, "--text=" + InformationText()));
            EXPECT_TRUE(Contains(shown, "--default-cancel"));
        }
        Answer(window, test.act, test.keys);
        int status = run.Wait();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("output")));
        EXPECT_EQ("", ReadAll(Path("errors")));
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
TEST_F(DesktopTest, ErrorBoxShowsTheSystemsText)
{
    struct Case {
        const char *label;
        Act act;
        std::string keys;
    };
    const Case cases[] = {
        {"Enter", Act::Keys, "Return"},
        {"Esc", Act::Keys, "Escape"},
        {"the close button", Act::CloseButton, ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        DetachedRun run(StartOnDesktop({"/", Path("missing")}), Path("output"));
        std::string window = WaitForBox();
        ASSERT_FALSE(window.empty())
            << ReadAll(Path("errors")) << ReadAll(Log("zenity-errors")) << ServerState();
        std::vector<std::string> shown = ChildArguments(run.Pid(), "zenity");
        EXPECT_TRUE(Contains(shown, "--warning"));
        EXPECT_TRUE(Contains(shown, std::string("--text=") + strerror(ENOENT)));
        Answer(window, test.act, test.keys);
        int status = run.Wait();
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("errors")));
        EXPECT_FALSE(Exists(Path("missing.MD5.txt")));
    }
}

// A file name is shown as it is: no markup, no escapes, and a byte that is
// no character in UTF-8 as U+FFFD, which zenity needs to take the text at
// all.
TEST_F(DesktopTest, NamesAreShownLiterally)
{
    std::string name = Path("<b>bold<b> &amp; \\n\x01\xff.bin");
    std::string shownName = Path("<b>bold<b> &amp; \\n\x01\xEF\xBF\xBD.bin");
    WriteAll(name, "abc");
    DetachedRun run(StartOnDesktop({name}), Path("output"));
    std::string window = WaitForBox();
    ASSERT_FALSE(window.empty()) << ReadAll(Path("errors")) << ReadAll(Log("zenity-errors"))
                                 << ServerState();
    std::vector<std::string> shown = ChildArguments(run.Pid(), "zenity");
    EXPECT_TRUE(Contains(shown, "--no-markup"));
    EXPECT_TRUE(Contains(shown, "--text=" + ResultText(shownName, Md5Hex("abc"))));
    Answer(window, Act::Keys, "Left Left space");
    EXPECT_TRUE(ExitedWithZero(run.Wait()));
    // The signature file keeps the name's own bytes.
    EXPECT_EQ(Md5Hex("abc"), ReadAll(name + ".MD5.txt"));
}

// A dialogue tool that cannot start, dies, or cannot reach the display shows
// no box: the box goes to standard error, and nothing is done.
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
        {"the tool cannot open the display",
         "#!/bin/sh\necho 'Gtk-WARNING **: cannot open display: :97' >&2\nexit 1\n"},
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
        Launch launch = Start({file}, {"DISPLAY=:97"});
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("output")));
        EXPECT_EQ("Orvik: " + ResultText(file, Md5Hex("abc")) + "\n", ReadAll(Path("errors")));
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
        EXPECT_FALSE(Exists(Log("xclip")));
    }
}

// kdialog, which cannot run here without KDE: a stand-in that records its
// arguments and ends with kdialog's statuses (0 Yes or OK, 1 No, 2 Cancel,
// which Esc and the close button give too).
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
        {"information: OK", {onKde}, true, true, 0, false, false, true},
        {"information: Cancel", {onKde}, true, true, 1, false, false, false},
    };
    std::string file = Path("a <b> & \\n.bin");
    WriteAll(file, "abc");
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove_all(bin);
        std::filesystem::remove_all(logs);
        std::filesystem::create_directory(bin);
        std::filesystem::create_directory(logs);
        std::filesystem::remove(file + ".MD5.txt");
        InstallFake("kdialog", test.status);
        InstallFake("xclip");
        InstallFake("xdg-open");
        if (test.zenityToo)
            InstallFake("zenity", 0);
        std::vector<std::string> environment = test.environment;
        environment.push_back("DISPLAY=:97");
        Launch launch =
            Start(test.information ? std::vector<std::string>{} : std::vector<std::string>{file},
                  environment);
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ("", ReadAll(Path("errors")));
        EXPECT_FALSE(Exists(Log("zenity")));

        std::string arguments = ReadAll(Log("kdialog"));
        EXPECT_EQ(0u, arguments.find("--title Orvik ")) << arguments;
        if (test.information) {
            EXPECT_NE(std::string::npos,
                      arguments.find("--yes-label OK --no-label Cancel --yesno <qt>"))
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
        EXPECT_EQ(test.copies, Exists(Log("xclip")));
        EXPECT_EQ(test.saves, Exists(file + ".MD5.txt"));
        if (test.opens)
            EXPECT_TRUE(WaitForLog("xdg-open"));
        else
            EXPECT_FALSE(Exists(Log("xdg-open")));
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
        EXPECT_FALSE(Exists(Log("zenity")));
        EXPECT_FALSE(Exists(Log("xclip")));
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
    EXPECT_FALSE(Exists(Log("xdg-open")));
}

} // namespace

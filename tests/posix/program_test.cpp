// The Linux program as a user meets it: its boxes on a terminal, the keys
// that answer them, and what is left behind (the signature file, the
// clipboard, the home page), with and without a terminal.

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"
#include "settings.h"

namespace {

const char ResultButtons[] = "<[Y]es>  [N]o  [C]ancel   (Enter: Yes)";
const char InformationButtons[] = "[O]K  <[C]ancel>   (Enter: Cancel)";
const char ErrorButtons[] = "<[O]K>   (Enter: OK)";

std::vector<std::string> ResultBox(const std::string &name, const std::string &digits)
{
    return BoxLines("MD5 signature for:\n" + name + "\n\n" + digits +
                        "\n\nCopy to clipboard and do not save?\n"
                        "Click  [ Yes ]  to copy or  [ No ]  to save...",
                    ResultButtons);
}

// The parts of a terminal's mode that a one-key dialogue changes.
void ExpectSameMode(const termios &before, const termios &after)
{
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_oflag, after.c_oflag);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_cc[VMIN], after.c_cc[VMIN]);
    EXPECT_EQ(before.c_cc[VTIME], after.c_cc[VTIME]);
}

std::string Osc52(const std::string &text) { return "\033]52;c;" + Base64(text) + "\a"; }

using ResultTest = SignedFileTest;

// Each key, typed once the box is up, and what it does.
TEST_F(ResultTest, KeysAnswerTheResultBox)
{
    struct Case {
        const char *label;
        std::string keys;
        bool copies;
        bool saves;
    };
    const Case cases[] = {
        {"y", "y", true, false},
        {"Y", "Y", true, false},
        {"Enter takes the default, Yes", "\r", true, false},
        {"n", "n", false, true},
        {"N", "N", false, true},
        {"c", "c", false, false},
        {"C", "C", false, false},
        {"Esc", "\x1b", false, false},
        {"Ctrl-C", "\x03", false, false},
        {"other keys wait for an answer", "xq 1n", false, true},
        {"an arrow key is not Esc", "\x1b[A\x1bOBn", false, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(file + ".MD5.txt");
        std::filesystem::remove(Log("wl-copy"));
        InstallFake("wl-copy");

        TerminalSession session(Start({file}, {"WAYLAND_DISPLAY=wayland-test"}));
        ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
        session.Type(test.keys);
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status) << "\n" << session.ScreenText();
        EXPECT_EQ(ResultBox(file, digits), session.Screen()) << session.ScreenText();
        ExpectSameMode(session.InitialMode(), session.Mode());
        if (test.copies)
            EXPECT_EQ("\n" + digits, ReadAll(Log("wl-copy")));
        else
            EXPECT_FALSE(Ran("wl-copy"));
        if (test.saves)
            EXPECT_EQ(digits, ReadAll(file + ".MD5.txt"));
        else
            EXPECT_FALSE(Exists(file + ".MD5.txt"));
    }
}

// A signal that ends the program while the box waits: the terminal gets its
// mode back and the run still ends with 0, having done nothing.
TEST_F(ResultTest, SignalsWhileWaitingRestoreTheTerminal)
{
    InstallFake("wl-copy");
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        TerminalSession session(Start({file}, {"WAYLAND_DISPLAY=wayland-test"}));
        ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
        session.Signal(signal);
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        ExpectSameMode(session.InitialMode(), session.Mode());
        EXPECT_FALSE(Ran("wl-copy"));
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
    }
}

// Yes hands the digits to the first clipboard the session offers, and to the
// terminal (OSC 52) when it offers none or the tool fails.
TEST_F(ResultTest, YesCopiesToTheSessionsClipboard)
{
    struct Case {
        const char *label;
        std::vector<std::string> environment;
        std::vector<std::string> fakes;
        std::string failing; // a fake that exits with 1
        std::string tool;    // the one that gets the text; empty: OSC 52
        std::string arguments;
    };
    const Case cases[] = {
        {"Wayland first",
         {"WAYLAND_DISPLAY=wayland-test", "DISPLAY=:97"},
         {"wl-copy", "xclip", "xsel"},
         "",
         "wl-copy",
         ""},
        {"X11: xclip",
         {"DISPLAY=:97"},
         {"wl-copy", "xclip", "xsel"},
         "",
         "xclip",
         "-selection clipboard"},
        {"X11: xsel", {"DISPLAY=:97"}, {"xsel"}, "", "xsel", "--clipboard --input"},
        {"X11: xsel after a failing xclip",
         {"DISPLAY=:97"},
         {"xclip", "xsel"},
         "xclip",
         "xsel",
         "--clipboard --input"},
        {"Wayland without wl-copy",
         {"WAYLAND_DISPLAY=wayland-test"},
         {"xclip", "xsel"},
         "",
         "",
         ""},
        {"no display", {}, {"wl-copy", "xclip", "xsel"}, "", "", ""},
        {"display without tools", {"WAYLAND_DISPLAY=wayland-test", "DISPLAY=:97"}, {}, "", "", ""},
        {"the only tool fails", {"DISPLAY=:97"}, {"xclip"}, "xclip", "", ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        ClearFakes();
        for (const std::string &fake : test.fakes)
            InstallFake(fake, fake == test.failing ? 1 : 0);

        TerminalSession session(Start({file}, test.environment));
        ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
        session.Type("y");
        int status = session.WaitForExit();
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);

        for (const std::string &fake : test.fakes) {
            if (fake == test.tool) {
                EXPECT_EQ(test.arguments + "\n" + digits, ReadAll(Log(fake)));
            } else if (fake != test.failing) {
                EXPECT_FALSE(Ran(fake)) << fake;
            }
        }
        if (test.tool.empty()) {
            EXPECT_NE(std::string::npos, session.Output().find(Osc52(digits))) << session.Output();
        } else {
            EXPECT_EQ(std::string::npos, session.Output().find("\033]52;"));
        }
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
    }
}

// The interpreted name is one name: an absolute path in ask mode, its words
// joined by blanks, shown in the box and given ".MD5.txt" for the file.
TEST_F(ResultTest, AbsoluteNameWithBlanksInAskMode)
{
    std::string name = Path("a b.txt");
    WriteAll(name, content);
    TerminalSession session(Start({Path("a"), "b.txt"}));
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    EXPECT_EQ(ResultBox(name, digits), session.Screen());
    session.Type("n");
    EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
    EXPECT_EQ(digits, ReadAll(name + ".MD5.txt"));
}

// The box is on the controlling terminal, so that it is there when the
// program's input and output go elsewhere.
TEST_F(ResultTest, AsksOnTheTerminalWhenInputAndOutputAreRedirected)
{
    Launch launch = Start({file});
    launch.redirected = true;
    TerminalSession session(launch);
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    EXPECT_EQ(ResultBox(file, digits), session.Screen());
    session.Type("n");
    int status = session.WaitForExit();
    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    EXPECT_EQ(digits, ReadAll(file + ".MD5.txt"));
    ExpectSameMode(session.InitialMode(), session.Mode());
}

// A file name may hold anything but NUL and "/"; an escape sequence in it
// must reach the screen as text, not as a command to the terminal.
TEST_F(ResultTest, ControlCharactersInTheNameAreShownHarmless)
{
    std::string name = Path("evil\x1b]52;c;cHduZWQ=\a\x1b[2J\r\xC2\x9B"
                            "0m.bin");
    WriteAll(name, content);
    TerminalSession session(Start({name}));
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    session.Type("c");
    EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
    EXPECT_EQ(ResultBox(Path("evil?]52;c;cHduZWQ=??[2J??0m.bin"), digits), session.Screen());
    EXPECT_EQ(std::string::npos, session.Output().find("\x1b]52"));
}

// The signature file: exactly the 32 digits, replacing what was there, with
// mode 0666 less the umask when it is new.
TEST_F(ResultTest, SignatureFileIsReplacedAndHonoursTheUmask)
{
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // A umask that takes the write bits gives a read-only file, which is
    // still written: only a file that was there before is refused as
    // read-only.
    for (Case test :
         {Case{022, 0644}, Case{027, 0640}, Case{0, 0666}, Case{077, 0600}, Case{0222, 0444}}) {
        SCOPED_TRACE("umask " + std::to_string(test.umask));
        std::filesystem::remove(file + ".MD5.txt");
        Launch launch = Start({"/", file});
        launch.umask = test.umask;
        EXPECT_TRUE(ExitedWithZero(RunDetached(launch, Path("log"))));
        struct stat status = {};
        ASSERT_EQ(0, stat((file + ".MD5.txt").c_str(), &status));
        EXPECT_EQ(test.mode, status.st_mode & 07777);
        EXPECT_EQ(digits, ReadAll(file + ".MD5.txt"));
    }

    // An existing, longer file keeps its mode and holds the digits alone.
    WriteAll(file + ".MD5.txt", std::string(100, 'x') + "\n");
    chmod((file + ".MD5.txt").c_str(), 0604);
    TerminalSession session(Start({file}));
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    session.Type("n");
    EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
    EXPECT_EQ(digits, ReadAll(file + ".MD5.txt"));
    struct stat status = {};
    ASSERT_EQ(0, stat((file + ".MD5.txt").c_str(), &status));
    EXPECT_EQ(mode_t(0604), status.st_mode & 07777);
}

// Without a terminal nobody can be asked: "/" still saves, a question gets no
// answer and so does nothing (its box goes to standard error), and the run
// ends with 0.
TEST_F(ResultTest, WithoutTerminal)
{
    WriteAll(Path("empty"), "");
    InstallFake("xdg-open");
    InstallFake("xclip");
    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        std::string directory;
        std::string signatureFile;
        std::string digits; // expected in it; empty: no file
    };
    const Case cases[] = {
        {"slash saves", {"/", file}, "", file + ".MD5.txt", digits},
        {"a relative name saves beside the file",
         {"/", "data.bin"},
         scratch,
         file + ".MD5.txt",
         digits},
        {"an empty file is the empty message",
         {"/", Path("empty")},
         "",
         Path("empty.MD5.txt"),
         "d41d8cd98f00b204e9800998ecf8427e"},
        {"asking gets no answer", {file}, "", file + ".MD5.txt", ""},
        {"information box gets no answer", {}, "", "", ""},
        {"an error box gets no answer", {"/", Path("missing")}, "", Path("missing.MD5.txt"), ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        if (!test.signatureFile.empty())
            std::filesystem::remove(test.signatureFile);
        Launch launch = Start(test.arguments, {"DISPLAY=:97"});
        launch.directory = test.directory;
        int status = RunDetached(launch, Path("log"));

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        if (!test.digits.empty()) {
            EXPECT_EQ("", ReadAll(Path("log")));
            EXPECT_EQ(test.digits, ReadAll(test.signatureFile));
        } else if (!test.signatureFile.empty()) {
            EXPECT_FALSE(Exists(test.signatureFile));
        }
        EXPECT_FALSE(Ran("xdg-open"));
        EXPECT_FALSE(Ran("xclip"));
    }
}

// The information text as the terminal shows it, line by line.
std::vector<std::string> ExpectedInformation()
{
    std::vector<std::string> lines = BoxLines(InformationText(), InformationButtons);
    // A terminal shows no trailing blanks.
    for (std::string &line : lines)
        line.erase(line.find_last_not_of(' ') + 1);
    return lines;
}

TEST_F(ProgramTest, InformationBoxOpensTheHomePageOnOk)
{
    struct Case {
        const char *label;
        std::string keys;
        bool opens;
    };
    const Case cases[] = {
        {"o", "o", true},
        {"O", "O", true},
        {"c", "c", false},
        {"Esc", "\x1b", false},
        {"Enter takes the default, Cancel", "\r", false},
    };
    std::vector<std::string> expected = ExpectedInformation();
    ASSERT_GT(expected.size(), 20u);
    EXPECT_NE(std::string::npos, expected[2].find("Orvik v" ORVIK_VERSION "   \xC2\xA9 "))
        << expected[2];
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(Log("xdg-open"));
        InstallFake("xdg-open");
        TerminalSession session(Start({}));
        ASSERT_TRUE(session.WaitFor(InformationButtons)) << session.ScreenText();
        session.Type(test.keys);
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ(expected, session.Screen());
        // Nothing trails the closing question, not even the spare blank.
        EXPECT_NE(std::string::npos, session.Output().find("Check for update?\r\n\r\n"));
        ExpectHomePageOpened(test.opens);
    }
}

// A failure shows the system's text alone in a one-button box; any of its
// keys closes it, nothing is written and the run ends with 0.
TEST_F(ResultTest, ErrorsShowTheSystemsText)
{
    struct Case {
        const char *label;
        std::function<void()> prepare;
        std::vector<std::string> arguments;
        int error;
        std::string keys;
        std::string signatureFile;
        std::string leftInIt; // what the signature file holds afterwards
        std::function<void()> check = [] {};
    };
    std::string fileSignature = file + ".MD5.txt";
    const Case cases[] = {
        {"missing file",
         [] {},
         {Path("missing.bin")},
         ENOENT,
         "\r",
         Path("missing.bin.MD5.txt"),
         ""},
        {"a directory",
         [&] { std::filesystem::create_directory(Path("dir")); },
         {Path("dir")},
         EISDIR,
         "\x1b",
         Path("dir.MD5.txt"),
         ""},
        {"a FIFO is no file to sign, and does not block",
         [&] { mkfifo(Path("fifo").c_str(), 0644); },
         {"/", Path("fifo")},
         EINVAL,
         "o",
         Path("fifo.MD5.txt"),
         ""},
        {"a name too long", [] {}, {Path(std::string(300, 'n'))}, ENAMETOOLONG, "O", "", ""},
        {"a read-only signature file",
         [&] {
             WriteAll(fileSignature, "old");
             chmod(fileSignature.c_str(), 0444);
         },
         {"/", file},
         EACCES,
         "\r",
         fileSignature,
         "old"},
        {"a pseudo-file whose size reads 0 is no empty file",
         [] {},
         {"/proc/self/status"},
         ENODEV,
         "\r",
         "",
         ""},
        {"a FIFO in the signature file's place is left as it was, and does not block",
         [&] { mkfifo(fileSignature.c_str(), 0644); },
         {"/", file},
         EINVAL,
         "\r",
         "",
         "",
         [&] {
             struct stat status = {};
             EXPECT_EQ(0, lstat(fileSignature.c_str(), &status));
             EXPECT_TRUE(S_ISFIFO(status.st_mode));
         }},
        {"the signature file's name is a directory",
         [&] { std::filesystem::create_directory(fileSignature); },
         {"/", file},
         EISDIR,
         "\x1b",
         "",
         ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove_all(fileSignature);
        test.prepare();
        TerminalSession session(Start(test.arguments));
        ASSERT_TRUE(session.WaitFor(ErrorButtons)) << session.ScreenText();
        session.Type(test.keys);
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ(BoxLines(strerror(test.error), ErrorButtons), session.Screen());
        if (!test.signatureFile.empty()) {
            if (test.leftInIt.empty())
                EXPECT_FALSE(Exists(test.signatureFile));
            else
                EXPECT_EQ(test.leftInIt, ReadAll(test.signatureFile));
        }
        test.check();
        EXPECT_EQ(std::vector<std::string>{}, Temporaries());
    }
}

// A file its user may not read. Root may read anything, so as root the
// program runs as nobody, from a copy when the build lies where nobody may
// not go (a clone under /root).
TEST_F(ResultTest, UnreadableFile)
{
    chmod(file.c_str(), 0);
    Launch launch = Start({file});
    if (geteuid() == 0 && !AsNobody(&launch))
        GTEST_SKIP() << "running as root, and the program cannot run as nobody";
    TerminalSession session(launch);
    ASSERT_TRUE(session.WaitFor(ErrorButtons)) << session.ScreenText();
    session.Type("\r");
    int status = session.WaitForExit();

    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    EXPECT_EQ(BoxLines(strerror(EACCES), ErrorButtons), session.Screen());
    EXPECT_FALSE(Exists(file + ".MD5.txt"));
}

// A link in the signature file's place is replaced by the signature file;
// the file it led to, perhaps another user's, is never written.
TEST_F(ResultTest, SavingReplacesLinksAndNeverWritesThroughThem)
{
    std::string signature = file + ".MD5.txt";
    std::string victim = Path("victim");
    for (bool symbolic : {true, false}) {
        SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
        std::filesystem::remove(signature);
        WriteAll(victim, "somebody's file\n");
        ASSERT_EQ(0, symbolic ? symlink(victim.c_str(), signature.c_str())
                              : link(victim.c_str(), signature.c_str()));
        EXPECT_TRUE(ExitedWithZero(RunDetached(Start({"/", file}), Path("log"))));
        struct stat status = {};
        ASSERT_EQ(0, lstat(signature.c_str(), &status));
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(digits, ReadAll(signature));
        EXPECT_EQ("somebody's file\n", ReadAll(victim));
        EXPECT_EQ(std::vector<std::string>{}, Temporaries());
    }
}

// A save that fails on a full disk, after No or with "/", shows the system's
// text and leaves the old signature file exactly as it was, or none at all.
TEST_F(ResultTest, FullDiskLeavesTheOldSignatureFile)
{
    std::string disk = Path("disk");
    std::filesystem::create_directory(disk);
    if (mount("orvik-test", disk.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "cannot mount a small file system here: " << strerror(errno);
    struct Unmount {
        std::string path;
        ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
    } unmount{disk};

    std::string small = disk + "/small.bin";
    WriteAll(small, "abc");
    std::string signature = small + ".MD5.txt";
    std::string old(32, '0');
    WriteAll(signature, old);
    // Fills what is left, so that the signature's bytes find no room.
    int fillers = 0;
    auto fill = [&] {
        std::string filler(4096, 'f');
        FILE *out = fopen((disk + "/filler" + std::to_string(fillers++)).c_str(), "wb");
        ASSERT_NE(nullptr, out);
        setvbuf(out, nullptr, _IONBF, 0);
        while (fwrite(filler.data(), 1, filler.size(), out) == filler.size()) {
        }
        fclose(out);
    };
    fill();

    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        std::string keys; // for the result box, then for the error box
        bool hadOld;
    };
    const Case cases[] = {
        {"slash, over an old signature file", {"/", small}, "\r", true},
        {"No, over an old signature file", {small}, "n", true},
        {"slash, no signature file before", {"/", small}, "\r", false},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        if (!test.hadOld) {
            std::filesystem::remove(signature);
            fill();
        }
        TerminalSession session(Start(test.arguments));
        if (test.arguments.size() == 1) {
            ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
            session.Type(test.keys);
        }
        ASSERT_TRUE(session.WaitFor(ErrorButtons)) << session.ScreenText();
        std::vector<std::string> screen = session.Screen();
        session.Type("\r");
        EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
        std::vector<std::string> expected = BoxLines(strerror(ENOSPC), ErrorButtons);
        ASSERT_GE(screen.size(), expected.size());
        EXPECT_EQ(expected,
                  std::vector<std::string>(screen.end() - long(expected.size()), screen.end()));
        if (test.hadOld)
            EXPECT_EQ(old, ReadAll(signature));
        else
            EXPECT_FALSE(Exists(signature));
        EXPECT_EQ(std::vector<std::string>{}, Temporaries(disk));
    }
}

// Names up to the system's own limit of a path are signed, shown whole and
// saved; nothing of the Windows program's 520 characters holds them back.
TEST_F(ResultTest, LongNamesThatTheSystemAcceptsAreSignedAndSaved)
{
    std::string name = scratch;
    while (name.size() < 1800)
        name += "/" + std::string(200, 'd');
    std::filesystem::create_directories(name);
    name += "/" + std::string(200, 'f');
    WriteAll(name, content);

    EXPECT_TRUE(ExitedWithZero(RunDetached(Start({"/", name}), Path("log"))));
    EXPECT_EQ(digits, ReadAll(name + ".MD5.txt"));

    TerminalSession session(Start({name}));
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    session.Type("c");
    EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
    // Broken over lines, at its folders, as the box breaks long names.
    std::string shown = session.Output();
    for (size_t end; (end = shown.find("\r\n")) != std::string::npos;)
        shown.erase(end, 2);
    EXPECT_NE(std::string::npos, shown.find(name));
    EXPECT_NE(std::string::npos, shown.find(digits));
}

// A program that a file manager, itself started from a terminal, opens has
// that terminal as its controlling terminal, but none of its standard
// streams is one: the user looks at the desktop, so the box goes there, or
// without one to standard error; never to the unseen terminal.
TEST_F(ResultTest, UnseenTerminalIsPassedBy)
{
    InstallFake("zenity", 0);
    InstallFake("xclip");
    const std::string text = "MD5 signature for:\n" + file + "\n\n" + digits +
                             "\n\nCopy to clipboard and do not save?\n"
                             "Click  [ Yes ]  to copy or  [ No ]  to save...";
    for (bool desktop : {true, false}) {
        SCOPED_TRACE(desktop ? "with a display" : "without a display");
        std::filesystem::remove_all(logs);
        std::filesystem::create_directory(logs);
        Launch launch =
            Start({file}, desktop ? std::vector<std::string>{DisplayThatAnswers(), "DISPLAY=:97"}
                                  : std::vector<std::string>{});
        launch.streamsElsewhere = true;
        launch.errorLog = Path("errors");
        TerminalSession session(launch);
        int status = session.WaitForExit(std::chrono::seconds(20));
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status) << "\n" << session.ScreenText();
        EXPECT_EQ("", session.Output());
        if (desktop) {
            EXPECT_TRUE(Ran("zenity"));
            EXPECT_EQ("-selection clipboard\n" + digits, ReadAll(Log("xclip")));
            EXPECT_EQ("", ReadAll(Path("errors")));
        } else {
            EXPECT_FALSE(Ran("zenity"));
            EXPECT_FALSE(Ran("xclip"));
            EXPECT_EQ("Orvik: " + text + "\n", ReadAll(Path("errors")));
        }
    }
}

// A name's control characters, line breaks and C1 (CSI as the byte 0x9B and
// as U+009B) among them, show as '?' wherever the box goes: a name can
// neither put a false digest line above the real one nor drive a terminal.
TEST_F(ProgramTest, NamesCannotFakeTheBox)
{
    std::string fakeDigits(32, '0');
    std::string name = Path("a\n\n" + fakeDigits +
                            "\n\nb\x9b"
                            "2J\xc2\x9b"
                            "c\td\x7f\r.bin");
    std::string shownName = Path("a??" + fakeDigits + "??b?2J?c?d??.bin");
    WriteAll(name, "abc");
    std::string text = "MD5 signature for:\n" + shownName + "\n\n" + Md5Hex("abc") +
                       "\n\nCopy to clipboard and do not save?\n"
                       "Click  [ Yes ]  to copy or  [ No ]  to save...";

    TerminalSession session(Start({name}));
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    session.Type("c");
    EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
    EXPECT_EQ(BoxLines(text, ResultButtons), session.Screen()) << session.ScreenText();
    EXPECT_EQ(std::string::npos, session.Output().find('\x9b'));

    Launch headless = Start({name});
    headless.errorLog = Path("errors");
    EXPECT_TRUE(ExitedWithZero(RunDetached(headless, Path("output"))));
    EXPECT_EQ("Orvik: " + text + "\n", ReadAll(Path("errors")));

    for (const char *tool : {"zenity", "kdialog"}) {
        SCOPED_TRACE(tool);
        std::filesystem::remove_all(bin);
        std::filesystem::create_directory(bin);
        InstallFake(tool, 2);
        Launch desktop = Start({name}, {DisplayThatAnswers()});
        desktop.errorLog = Path("errors");
        EXPECT_TRUE(ExitedWithZero(RunDetached(desktop, Path("output"))));
        std::string arguments = ReadAll(Log(tool));
        EXPECT_NE(std::string::npos, arguments.find(shownName)) << arguments;
        EXPECT_EQ(std::string::npos, arguments.find(fakeDigits + "\n")) << arguments;
    }
}

} // namespace

// The signature saved beside a file earlier, read back by the Linux program:
// what its result box says on a terminal, in a desktop dialogue and on
// standard error, and which files count as a saved signature.

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"

namespace {

const char ResultButtons[] = "<[Y]es>  [N]o  [C]ancel   (Enter: Yes)";
const char Other[] = "0123456789abcdef0123456789abcdef";
const char Question[] = "Copy to clipboard and do not save?\n"
                        "Click  [ Yes ]  to copy or  [ No ]  to save...";

std::string Upper(std::string text)
{
    for (char &c : text)
        c = char(toupper(static_cast<unsigned char>(c)));
    return text;
}

class SavedSignatureTest : public SignedFileTest {
  protected:
    // The result box's text with the paragraph on a saved signature, if any.
    std::string Message(const std::string &check) const
    {
        return "MD5 signature for:\n" + file + "\n\n" + digits + "\n\n" +
               (check.empty() ? "" : check + "\n\n") + Question;
    }
};

std::string Matches(const std::string &name)
{
    return "Matches the saved signature in " + name + ".";
}

std::string Differs(const std::string &name)
{
    return "Does NOT match the saved signature in " + name + ":\n" + Other;
}

// Each kind of file beside the signed one, on the terminal; Cancel leaves
// them all as they were.
TEST_F(SavedSignatureTest, TheResultBoxSaysWhetherTheFileMatches)
{
    struct Case {
        const char *label;
        std::string savedTxt; // NAME.MD5.txt: its bytes, "<fifo>", "<dir>"; "": none
        std::string savedMd5; // NAME.md5 likewise
        std::string check;    // the paragraph expected; "": none
    };
    const std::string same = "\x01";
    const Case cases[] = {
        {"none", "", "", ""},
        {"the same digits", same, "", Matches("data.bin.MD5.txt")},
        {"the same digits in capitals", "\x02", "", Matches("data.bin.MD5.txt")},
        {"after a byte-order mark", "\xEF\xBB\xBF" + same + "\n", "", Matches("data.bin.MD5.txt")},
        {"a line of md5sum -b", same + " *data.bin\n", "", Matches("data.bin.MD5.txt")},
        {"other digits", Other, "", Differs("data.bin.MD5.txt")},
        {"NAME.md5 only", "", same + "  data.bin\n", Matches("data.bin.md5")},
        {"both: NAME.MD5.txt wins", Other, same, Differs("data.bin.MD5.txt")},
        {"not hexadecimal", std::string(32, 'g'), "", ""},
        {"digits glued to a name", same + "data.bin", "", ""},
        {"empty", "\x03", "", ""},
        {"a FIFO with no writer", "<fifo>", "", ""},
        {"a directory", "<dir>", "", ""},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        struct Saved {
            std::string path;
            std::string bytes;
        } saved[] = {{file + ".MD5.txt", test.savedTxt}, {file + ".md5", test.savedMd5}};
        for (Saved &one : saved) {
            std::filesystem::remove_all(one.path);
            if (one.bytes == "<fifo>") {
                ASSERT_EQ(0, mkfifo(one.path.c_str(), 0644));
            } else if (one.bytes == "<dir>") {
                std::filesystem::create_directory(one.path);
            } else if (!one.bytes.empty()) {
                if (one.bytes.find('\x01') != std::string::npos)
                    one.bytes.replace(one.bytes.find('\x01'), 1, digits);
                else if (one.bytes == "\x02")
                    one.bytes = Upper(digits);
                else if (one.bytes == "\x03")
                    one.bytes = "";
                WriteAll(one.path, one.bytes);
            }
        }

        TerminalSession session(Start({file}));
        ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
        session.Type("c");
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ(BoxLines(Message(test.check), ResultButtons), session.Screen())
            << session.ScreenText();
        for (const Saved &one : saved) {
            if (std::filesystem::is_regular_file(one.path)) {
                EXPECT_EQ(one.bytes, ReadAll(one.path)) << one.path;
            }
        }
    }
}

// A saved signature that may not be read is none. Root may read anything,
// so as root the program runs as nobody.
TEST_F(SavedSignatureTest, UnreadableSavedSignatureIsNone)
{
    WriteAll(file + ".MD5.txt", Other);
    chmod((file + ".MD5.txt").c_str(), 0);
    Launch launch = Start({file});
    if (geteuid() == 0 && !AsNobody(&launch))
        GTEST_SKIP() << "running as root, and the program cannot run as nobody";
    TerminalSession session(launch);
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    session.Type("c");
    int status = session.WaitForExit();

    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    EXPECT_EQ(BoxLines(Message(""), ResultButtons), session.Screen()) << session.ScreenText();
}

// Without a terminal the same text goes to the desktop's dialogue tool, with
// the warning icon for a signature that does not match, or to standard
// error; "/" asks nothing and saves over it.
TEST_F(SavedSignatureTest, DesktopStandardErrorAndSlash)
{
    WriteAll(file + ".MD5.txt", Other);

    InstallFake("zenity", 1); // Cancel
    int status = RunDetached(Start({file}, {DisplayThatAnswers()}), Path("log"));
    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    ASSERT_TRUE(WaitForLog("zenity"));
    std::string shown = ReadAll(Log("zenity"));
    EXPECT_NE(shown.find("--icon-name=dialog-warning"), std::string::npos) << shown;
    EXPECT_NE(shown.find(Message(Differs("data.bin.MD5.txt"))), std::string::npos) << shown;
    EXPECT_EQ(Other, ReadAll(file + ".MD5.txt"));

    // kdialog's warning box, on KDE.
    InstallFake("kdialog", 2); // Cancel
    status =
        RunDetached(Start({file}, {DisplayThatAnswers(), "XDG_CURRENT_DESKTOP=KDE"}), Path("log"));
    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    ASSERT_TRUE(WaitForLog("kdialog"));
    shown = ReadAll(Log("kdialog"));
    EXPECT_NE(shown.find("--warningyesnocancel"), std::string::npos) << shown;
    std::filesystem::remove(bin + "/kdialog");

    std::filesystem::remove(bin + "/zenity");
    status = RunDetached(Start({file}), Path("log"));
    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    std::string errors = ReadAll(Path("log"));
    EXPECT_NE(errors.find(Message(Differs("data.bin.MD5.txt"))), std::string::npos) << errors;
    EXPECT_EQ(Other, ReadAll(file + ".MD5.txt"));

    status = RunDetached(Start({"/", file}), Path("log"));
    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    EXPECT_EQ("", ReadAll(Path("log")));
    EXPECT_EQ(digits, ReadAll(file + ".MD5.txt"));
}

} // namespace

// Raw command lines, as the shell or a user hands them over, to what the
// program is asked to do.

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "startup/command_line.h"

namespace {

// One raw line and what it must yield; fileName and askUser are checked only when kind is Sign.
struct LineCase {
    const char *label;
    const char *raw;
    RunKind kind;
    const char *fileName; // for Sign
    int askUser;          // for Sign
};

constexpr RunKind Info = RunKind::Information;
constexpr RunKind Sign = RunKind::Sign;

// The cases run from lines that only ask for information, through plain and quoted names, names
// after a slash (askUser 0), and broken quoting, to bytes outside ASCII. For example, "prog /
// C:\a.zip" must skip the slash and the blanks after it, leaving "C:\a.zip" with askUser 0, while
// "prog \"C:\a.zip" with no closing quote must leave "C:\a.zi".
const LineCase Lines[] = {
    {"empty line", "", Info, nullptr, 0},
    {"program name alone", "prog", Info, nullptr, 0},
    {"blanks after the program name", "prog  \t ", Info, nullptr, 0},
    {"quoted program name and blanks", "\"C:\\Program Files\\prog.exe\"   ", Info, nullptr, 0},
    {"quoted program name without its closing quote", "\"C:\\Program Files\\prog.exe C:\\a.zip",
     Info, nullptr, 0},
    {"empty quoted program name", "\"\"", Info, nullptr, 0},
    {"line of one blank", "\t", Info, nullptr, 0},

    {"unquoted name with a blank inside", "prog C:\\My Files\\a.zip", Sign, "C:\\My Files\\a.zip",
     1},
    {"quoted name", "prog \"C:\\My Files\\a.zip\"", Sign, "C:\\My Files\\a.zip", 1},
    {"dropped on the icon", "\"C:\\Tools\\prog.exe\" \"C:\\Data\\a b.zip\"", Sign,
     "C:\\Data\\a b.zip", 1},
    {"no blank after the quoted program name", "\"C:\\Tools\\prog.exe\"C:\\a.zip", Sign,
     "C:\\a.zip", 1},
    {"quoted name right after the quoted program name", "\"prog\"\"a.zip\"", Sign, "a.zip", 1},
    {"tab separates", "prog\tC:\\a.zip", Sign, "C:\\a.zip", 1},
    {"control characters separate",
     "prog\x01\x1f"
     "a.zip",
     Sign, "a.zip", 1},
    {"leading blank: empty program name", " prog a.zip", Sign, "prog a.zip", 1},
    {"blanks at the end stay", "prog a.zip  ", Sign, "a.zip  ", 1},

    {"slash", "prog /C:\\a.zip", Sign, "C:\\a.zip", 0},
    {"slash and blanks", "prog /   C:\\a.zip", Sign, "C:\\a.zip", 0},
    {"slash and tab", "prog /\tC:\\a.zip", Sign, "C:\\a.zip", 0},
    {"double slash: one is taken", "prog //a.zip", Sign, "/a.zip", 0},
    {"slash inside the quotes", "prog \"/C:\\My Files\\a.zip\"", Sign, "C:\\My Files\\a.zip", 0},
    {"slash outside the quotes keeps them", "prog /\"C:\\My Files\\a.zip\"", Sign,
     "\"C:\\My Files\\a.zip\"", 0},
    {"slash alone", "prog /", Sign, "", 0},

    {"blank after the closing quote replaces it", "prog \"a.zip\" ", Sign, "a.zip\"", 1},
    {"missing closing quote drops the last character", "prog \"C:\\a.zip", Sign, "C:\\a.zi", 1},
    {"empty quotes", "prog \"\"", Sign, "", 1},
    {"lone quote", "prog \"", Sign, "", 1},
    {"quote and slash: the slash gives way", "prog \"/", Sign, "", 1},
    {"quote, slash, quote", "prog \"/\"", Sign, "", 0},
    {"two names at once", "prog \"C:\\a b\\1.txt\" \"C:\\a b\\2.txt\"", Sign,
     "C:\\a b\\1.txt\" \"C:\\a b\\2.txt", 1},

    // Bytes from 0x80 up are letters (UTF-8 here), and 127 is no blank.
    {"accented program name is not split", "prog\xc3\xa9.exe a.zip", Sign, "a.zip", 1},
    {"name that starts with an accented letter", "prog \xc3\xa9t\xc3\xa9.txt", Sign,
     "\xc3\xa9t\xc3\xa9.txt", 1},
    {"accented letter after the slash", "prog / \xc3\xa9t\xc3\xa9.txt", Sign,
     "\xc3\xa9t\xc3\xa9.txt", 0},
    {"accented letter at the end", "prog a\xc3\xa9", Sign, "a\xc3\xa9", 1},
    {"delete is no blank",
     "prog \x7f"
     "a",
     Sign,
     "\x7f"
     "a",
     1},
};

TEST(CommandLine, Lines)
{
    for (const LineCase &line : Lines) {
        SCOPED_TRACE(line.label);
        // The process's own writable copy of the line, of exactly its size.
        size_t size = strlen(line.raw) + 1;
        // The copy includes the terminating zero, so the parser may change the line in place and
        // its result can be checked to point inside it.
        std::vector<char> buffer(line.raw, line.raw + size);
        RunRequest request = InterpretArgument(SkipProgramName(buffer.data()));
        ASSERT_EQ(request.kind, line.kind);
        // An Information request carries no file name to check.
        if (line.kind == Info)
            continue;
        // fileName must point into this same buffer, not into another copy; the upper bound
        // includes the terminating zero, so an empty name at the line's end, as for "prog /",
        // still passes.
        ASSERT_GE(request.fileName, buffer.data());
        ASSERT_LT(request.fileName, buffer.data() + size);
        EXPECT_EQ(std::string(request.fileName), line.fileName);
        EXPECT_EQ(request.askUser, line.askUser);
    }
}

} // namespace

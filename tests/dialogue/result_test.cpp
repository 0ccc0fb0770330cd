// The result box and what follows from its answer, against the recording
// platform: the message composed for a name, the clipboard copy and the
// signature file's save, each with its failures.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dialogue/dialogue.h"
#include "digest/signature.h"
#include "settings.h"
#include "tests/platform/fake_platform.h"
#include "tests/support/calls.h"

namespace {

// The signature of name written whole under the temporary name.
Trace Written(const std::string &name)
{
    return Trace{"ResolvePath " + name + ".MD5.txt"} + CreateTemporary("") + WriteTemporary(Abc);
}

// After a failure whose code the fake gave as code: the temporary file is
// removed and the failure reported.
Trace Discarded(DWORD code)
{
    return Trace{"DeleteFileA " + Temporary(""), "SetLastError " + std::to_string(code)} +
           Report(code);
}

// A signature file the system would not let the caller write into.
Trace Refused()
{
    return Trace{"GetFileAttributesA a.zip.MD5.txt",
                 "SetLastError " + std::to_string(ERROR_ACCESS_DENIED),
                 "GetLastError " + std::to_string(ERROR_ACCESS_DENIED)} +
           Discarded(ERROR_ACCESS_DENIED);
}

struct ResultCase {
    const char *label;
    const char *fileName;
    int askUser;
    void (*script)();
    Trace expected;
};

const ResultCase Cases[] = {
    {"Yes copies", "a.zip", 1, [] { Script.answers = {IDYES}; },
     ResultBox("a.zip", Abc) + Copy(Abc)},
    {"No saves", "d/a.zip", 1, [] { Script.answers = {IDNO}; },
     ResultBox("d/a.zip", Abc) + Save("d/a.zip", Abc, "d/")},
    {"Cancel does nothing", "a.zip", 1, [] { Script.answers = {IDCANCEL}; },
     ResultBox("a.zip", Abc)},
    {"no box could be shown: nothing", "a.zip", 1, [] {}, ResultBox("a.zip", Abc)},
    {"without asking: saved at once", "a.zip", 0, [] {}, Save("a.zip", Abc)},
    {"saved beside a file in another directory", "../d/a.zip", 0, [] {},
     Save("../d/a.zip", Abc, "../d/")},
    // Elsewhere than on Windows these are plain characters of a file's name.
    {"a backslash or a colon is no folder here", "C:\\d\\a:b", 0, [] {}, Save("C:\\d\\a:b", Abc)},

    {"an old signature file is replaced, keeping what it had", "a.zip", 0,
     [] { Script.signatureAttributes = FILE_ATTRIBUTE_NORMAL; },
     Written("a.zip") + Trace{"GetFileAttributesA a.zip.MD5.txt", "MayWrite a.zip.MD5.txt",
                              "ReplaceFileA a.zip.MD5.txt " + Temporary("") + " 0"}},
    {"an old signature file the caller may not write is refused", "a.zip", 0,
     [] {
         Script.signatureAttributes = FILE_ATTRIBUTE_NORMAL;
         Script.writeRefused = ERROR_ACCESS_DENIED;
     },
     Written("a.zip") +
         Trace{"GetFileAttributesA a.zip.MD5.txt", "MayWrite a.zip.MD5.txt",
               "GetLastError " + std::to_string(ERROR_ACCESS_DENIED)} +
         Discarded(ERROR_ACCESS_DENIED)},

    {"a clipboard held by another program for a moment", "a.zip", 1,
     [] {
         Script.clipboardBusy = 2;
         Script.answers = {IDYES};
     },
     ResultBox("a.zip", Abc) + Trace{"OpenClipboard", "Sleep 100", "OpenClipboard", "Sleep 100"} +
         Copy(Abc)},
    {"a clipboard held by another program throughout: reported", "a.zip", 1,
     [] {
         Script.clipboardBusy = 100;
         Script.answers = {IDYES};
     },
     ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "Sleep 100", "OpenClipboard", "Sleep 100", "OpenClipboard",
               "Sleep 100", "OpenClipboard", "Sleep 100", "OpenClipboard", "Sleep 100",
               "OpenClipboard"} +
         Report(5)},
    {"failed clipboard block: reported, no copy", "a.zip", 1,
     [] {
         Script.allocFails = true;
         Script.answers = {IDYES};
     },
     ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "GlobalAlloc 42 33", "GetLastError 8", "CloseClipboard",
               "SetLastError 8"} +
         Report(8)},
    {"clipboard block that cannot be locked is freed and reported", "a.zip", 1,
     [] {
         Script.lockFails = true;
         Script.answers = {IDYES};
     },
     ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "GlobalAlloc 42 33", "GlobalLock", "GetLastError 6",
               "GlobalFree block", "CloseClipboard", "SetLastError 6"} +
         Report(6)},
    {"clipboard block that the clipboard refuses is freed and reported", "a.zip", 1,
     [] {
         Script.clipboardRefuses = true;
         Script.answers = {IDYES};
     },
     ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "GlobalAlloc 42 33", "GlobalLock", "GlobalUnlock", "EmptyClipboard",
               "SetClipboardData 1 " + std::string(Abc), "GetLastError 1418", "GlobalFree block",
               "CloseClipboard", "SetLastError 1418"} +
         Report(1418)},

    {"signature file cannot be created", "a.zip", 0, [] { Script.createError = 5; },
     Trace{"ResolvePath a.zip.MD5.txt"} + CreateTemporary("") + Trace{"GetLastError 5"} +
         Report(5)},
    {"a name past the system's limit is refused before any file is made", "a.zip", 0,
     [] { Script.pathTooLong = true; },
     Trace{"ResolvePath a.zip.MD5.txt",
           "SetLastError " + std::to_string(ERROR_FILENAME_EXCED_RANGE)} +
         Report(ERROR_FILENAME_EXCED_RANGE)},
    {"temporary names already taken are passed over", "a.zip", 0,
     [] { Script.temporariesTaken = 2; },
     Trace{"ResolvePath a.zip.MD5.txt", "GetCurrentProcessId",
           "CreateFileA " + Temporary("") + " 40000000 0 1 0",
           "GetLastError " + std::to_string(ERROR_FILE_EXISTS),
           "CreateFileA " + Temporary("", 0x345679) + " 40000000 0 1 0",
           "GetLastError " + std::to_string(ERROR_FILE_EXISTS),
           "CreateFileA " + Temporary("", 0x34567a) + " 40000000 0 1 0"} +
         WriteTemporary(Abc) +
         Trace{"GetFileAttributesA a.zip.MD5.txt",
               "MoveFileExA " + Temporary("", 0x34567a) + " a.zip.MD5.txt 0"}},
    // The temporary file goes before the error box, with the failure's code
    // kept for the box.
    {"signature file cannot be written: the temporary file goes", "a.zip", 0,
     [] { Script.writeError = 112; },
     Trace{"ResolvePath a.zip.MD5.txt"} + CreateTemporary("") +
         Trace{"WriteFile signature " + std::string(Abc), "GetLastError 112",
               "CloseHandle signature"} +
         Discarded(112)},
    {"signature file cannot be flushed: the temporary file goes", "a.zip", 0,
     [] { Script.flushError = 28; },
     Trace{"ResolvePath a.zip.MD5.txt"} + CreateTemporary("") +
         Trace{"WriteFile signature " + std::string(Abc), "FlushFileBuffers signature",
               "GetLastError 28", "CloseHandle signature"} +
         Discarded(28)},
    {"signature file cannot be put in place: the temporary file goes", "a.zip", 0,
     [] { Script.moveError = 5; },
     Written("a.zip") +
         Trace{"GetFileAttributesA a.zip.MD5.txt",
               "MoveFileExA " + Temporary("") + " a.zip.MD5.txt 0", "GetLastError 5"} +
         Discarded(5)},
    {"an old signature file that cannot be replaced stays", "a.zip", 0,
     [] {
         Script.signatureAttributes = FILE_ATTRIBUTE_NORMAL;
         Script.moveError = 1175;
     },
     Written("a.zip") +
         Trace{"GetFileAttributesA a.zip.MD5.txt", "MayWrite a.zip.MD5.txt",
               "ReplaceFileA a.zip.MD5.txt " + Temporary("") + " 0", "GetLastError 1175"} +
         Discarded(1175)},
    {"a read-only signature file is refused", "a.zip", 0,
     [] { Script.signatureAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_NORMAL; },
     Written("a.zip") + Refused()},
    {"a hidden signature file is refused", "a.zip", 0,
     [] { Script.signatureAttributes = FILE_ATTRIBUTE_HIDDEN; }, Written("a.zip") + Refused()},
    {"a system file is refused", "a.zip", 0,
     [] { Script.signatureAttributes = FILE_ATTRIBUTE_SYSTEM; }, Written("a.zip") + Refused()},
};

// A fresh fake with the signature of "abc" made, as the signing run leaves it.
void SignAbc()
{
    ResetFake();
    MakeSignature("abc", 3);
}

void PrintTo(const ResultCase &scenario, std::ostream *out) { *out << scenario.label; }

class Result : public ::testing::TestWithParam<ResultCase> {};

TEST_P(Result, MakesTheExpectedCalls)
{
    const ResultCase &scenario = GetParam();
    SignAbc();
    scenario.script();
    PresentResult(scenario.fileName, scenario.askUser);
    EXPECT_EQ(Calls, scenario.expected);

    int errorBoxes = 0;
    for (const std::string &call : Calls)
        errorBoxes += call.rfind("MessageBoxA 40030", 0) == 0;
    EXPECT_LE(errorBoxes, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Result, ::testing::ValuesIn(Cases), [](const auto &test) {
    std::string name;
    for (const char *p = test.param.label; *p; p++)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

const std::string ResultBoxCall = "MessageBoxA 40043";
const std::string HeadingLine = "MD5 signature for:\n";
const char Ellipsis[] = "...";

// The name as the result box showed it, split at its line breaks.
std::vector<std::string> ShownLines(const std::string &call)
{
    size_t start = call.find(HeadingLine);
    size_t end = call.find("\n\n", start);
    if (start == std::string::npos || end == std::string::npos)
        return {"no result box: " + call};
    std::string shown = call.substr(start + HeadingLine.size(), end - start - HeadingLine.size());
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
        size_t at = shown.find('\n', from);
        lines.push_back(shown.substr(from, at - from));
        if (at == std::string::npos)
            return lines;
        from = at + 1;
    }
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line;
    return all;
}

// Shows the result box for name and answers answer; returns the box as
// recorded.
std::string ResultBoxFor(const std::string &name, int answer)
{
    SignAbc();
    Script.answers = {answer};
    PresentResult(name.c_str(), 1);
    return FindCall(Calls, ResultBoxCall);
}

TEST(ResultNames, LongestPathIsShownWhole)
{
    // Components of 40 characters, as deep as the system allows, in letters
    // of one byte and in CJK characters of three in UTF-8: the system counts
    // a path's length in characters (on Windows UTF-16 units), so neither
    // loses its beginning.
    for (const std::string letter : {"a", "\xE6\x97\xA5"}) {
        SCOPED_TRACE(letter.size() == 1 ? "ASCII" : "CJK");
        std::string name;
        size_t characters = 0;
        for (; characters + 41 <= MAX_PATH - 1; characters += 41) {
            for (int i = 0; i < 40; i++)
                name += letter;
            name += "/";
        }
        for (; characters < MAX_PATH - 1; characters++)
            name += letter;
        std::vector<std::string> lines = ShownLines(ResultBoxFor(name, IDYES));
        EXPECT_EQ(CallsAfter(Calls, ResultBoxCall), Copy(Abc));
        EXPECT_EQ(Joined(lines), name);
        size_t longest = 0;
        for (const std::string &line : lines)
            longest = std::max(longest, line.size());
        EXPECT_LE(longest, size_t(ORVIK_RESULT_NAME_LINE) * letter.size());
    }
}

TEST(ResultNames, LongNameIsShortenedInTheBoxButNeverSaved)
{
    // Longer than the result message (four times the path limit) can hold
    // even with no line breaks; the end of the name, which names the file,
    // and all 32 digits stay.
    constexpr size_t MessageSize = 4 * MAX_PATH;
    std::string name = std::string(MessageSize - 220, 'd') + "/" + std::string(230, 'n') + ".zip";
    std::string box = ResultBoxFor(name, IDNO);
    std::string shown = Joined(ShownLines(box));
    ASSERT_EQ(shown.substr(0, 3), Ellipsis);
    EXPECT_EQ(name.substr(name.size() - (shown.size() - 3)), shown.substr(3));
    // Everything but the heading, the digits, the question and their line
    // breaks goes to the name, less its line breaks: each line but the last
    // is more than half as wide as the bound, after the ellipsis on the
    // first, and no byte is wider than two average characters.
    size_t rest = HeadingLine.size() + 2 + strlen(Abc) + 2 + strlen(Question) + 1;
    size_t leastLine = (ORVIK_RESULT_NAME_LINE - (sizeof Ellipsis - 1)) / 4;
    EXPECT_GE(shown.size(), MessageSize - rest - (MessageSize - rest) / leastLine - 1)
        << "shortened too far";
    std::string text = box.substr(box.find('\n') + 1);
    EXPECT_LT(text.size(), MessageSize);
    EXPECT_NE(text.find("\n\n" + std::string(Abc) + "\n\n" + Question), std::string::npos);
    // Its signature file's name would not fit the buffer either: reported as
    // too long, and nothing is created.
    EXPECT_EQ(CallsAfter(Calls, ResultBoxCall),
              Trace{"SetLastError " + std::to_string(ERROR_FILENAME_EXCED_RANGE)} +
                  Report(ERROR_FILENAME_EXCED_RANGE));
}

TEST(ResultNames, SignatureFileIsSavedOnlyWithinThePathLimit)
{
    // With ".MD5.txt" the name has MAX_PATH - 1 characters, the most a path
    // may have; one more and the save is refused before any file is made.
    const std::string suffix = ".MD5.txt";
    for (size_t extra : {0, 1}) {
        SCOPED_TRACE(extra == 0 ? "at the limit" : "past it");
        std::string name = "d/" + std::string(MAX_PATH - 1 - suffix.size() - 2 + extra, 'n');
        SignAbc();
        PresentResult(name.c_str(), 0);
        if (extra == 0)
            EXPECT_EQ(Calls, Save(name, Abc, "d/"));
        else
            EXPECT_EQ(Calls, (Trace{"ResolvePath " + name + suffix,
                                    "SetLastError " + std::to_string(ERROR_FILENAME_EXCED_RANGE)} +
                              Report(ERROR_FILENAME_EXCED_RANGE)));
    }
}

} // namespace

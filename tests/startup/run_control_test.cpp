// The program's behaviour, end to end inside the process, against a
// recording platform: which calls it makes, in which order, with which
// arguments and texts, and what each answer and failure leads to.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <openssl/md5.h>
#include <string>
#include <vector>

#include "digest/signature.h"
#include "settings.h"
#include "startup/run_control.h"
#include "tests/platform/fake_platform.h"
#include "tests/support/hex.h"

namespace {

using Trace = std::vector<std::string>;

// The digits expected for the fake's default three-byte file; Empty below is what a zero-length
// file, or a run that digests no bytes, must give.
const char Abc[] = "900150983cd24fb0d6963f7d28e17f72";
const char Empty[] = "d41d8cd98f00b204e9800998ecf8427e";
const char Question[] = "Copy to clipboard and do not save?\n"
                        "Click  [ Yes ]  to copy or  [ No ]  to save...";

// Takes a by value and appends b to the copy, so traces can be chained with + without changing
// either operand.
Trace operator+(Trace a, const Trace &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every run that reaches the file starts with these three calls; the "size cannot be read"
// scenario shows GetLastError asked after GetFileSize, so the last error is cleared before the
// size is read.
Trace Open(const std::string &name)
{
    return {"CreateFileA " + name + " 80000000 1 3 8000000", "SetLastError 0",
            "GetFileSize file high"};
}

// A file that fits one view: mapped whole and released before the box.
Trace DigestOneView(const std::string &name)
{
    // One mapping and one view of all 3 bytes from offset 0:0, read once, then released in reverse
    // order: view, mapping, file.
    return Open(name) + Trace{"CreateFileMappingA file 2 0:0",
                              "MapViewOfFile mapping 4 0:0 3",
                              "GuardedRead",
                              "UnmapViewOfFile view",
                              "CloseHandle mapping",
                              "CloseHandle file"};
}

Trace ResultBox(const std::string &shownName, const std::string &digits)
{
    // The shown name, a blank line, the 32 digits, a blank line, then the question, all in one box
    // call after the caption line.
    return {"MessageBoxA 40043 Orvik\nMD5 signature for:\n" + shownName + "\n\n" + digits + "\n\n" +
            Question};
}

Trace Copy(const std::string &digits)
{
    // 33 bytes are allocated: the 32 digits plus a terminating zero; the block is filled and
    // unlocked before the clipboard is emptied and given the data.
    return {"OpenClipboard", "GlobalAlloc 42 33", "GlobalLock",
            "GlobalUnlock",  "EmptyClipboard",    "SetClipboardData 1 " + digits,
            "CloseClipboard"};
}

// The temporary file beside the signature file: the fake's process id is
// 0x12345678.
std::string Temporary(const std::string &directory, unsigned number = 0x345678)
{
    // Six hex digits and a zero fit in 8 bytes; with the default, "C:\My Files\" gives "C:\My
    // Files\.~345678", and a taken name moves on to .~345679, .~34567a.
    char digits[8];
    snprintf(digits, sizeof digits, "%06x", number);
    return directory + ".~" + digits;
}

Trace CreateTemporary(const std::string &directory)
{
    // The process id is read first because the temporary name is built from it.
    return {"GetCurrentProcessId", "CreateFileA " + Temporary(directory) + " 40000000 0 1 0"};
}

Trace WriteTemporary(const std::string &digits)
{
    // The digits are written, flushed and the handle closed before the temporary file is moved
    // into place.
    return {"WriteFile signature " + digits, "FlushFileBuffers signature", "CloseHandle signature"};
}

// Written whole under a temporary name, then moved over the signature file.
Trace Save(const std::string &name, const std::string &digits, const std::string &directory = "")
{
    // directory is the part of name up to its last separator, or empty when there is none, so the
    // temporary file lands beside the signature file; "C:a.zip" gives "C:".
    return CreateTemporary(directory) + WriteTemporary(digits) +
           Trace{"MoveFileExA " + Temporary(directory) + " " + name + ".MD5.txt 1"};
}

Trace Report(const std::string &code)
{
    // Every failure ends in this tail: the code is read, its system text fetched and shown, and
    // the buffer FormatMessageA allocated is freed.
    return {"GetLastError " + code, "FormatMessageA 1300 " + code + " 400 0",
            "MessageBoxA 40030 Orvik\nSystem text.\r\n", "LocalFree text"};
}

Trace Information(const std::string &text)
{
    // GetACP chooses how the resource text is converted; the UTF-8 scenario shows the byte \xA9
    // becoming \xC2\xA9.
    return {"FindResourceA InfoText TEXT",
            "SizeofResource",
            "LoadResource",
            "LockResource",
            "GetACP",
            "MessageBoxA 40101 Orvik\n" + text};
}

// The fake's information text as shown under its default code page.
const std::string InfoShown = "Info \xA9 text";
// Made only when OK is chosen in the information box.
const char HomePage[] = "ShellExecuteA open http://orvik.example.org/freeware/ 1";

// label names the test, argument is the raw command line, script sets the fake's Script after
// ResetFake, and expected is the exact call trace.
struct Scenario {
    const char *label;
    const char *argument;
    void (*script)();
    Trace expected;
};

// An empty argument gives the information box, quotes around a name are dropped, and a leading "/"
// (spaces after it skipped) saves without the result box; a script that sets no answers stands for
// a box that could not be shown.
const Scenario Scenarios[] = {
    {"no argument, OK opens the home page", "", [] { Script.answers = {IDOK}; },
     Information(InfoShown) + Trace{HomePage}},
    {"no argument, Cancel", "", [] { Script.answers = {IDCANCEL}; }, Information(InfoShown)},
    {"no argument, no box could be shown", "", [] {}, Information(InfoShown)},
    {"information text in a UTF-8 process", "",
     [] {
         // The same resource text must now come out in UTF-8.
         Script.codePage = CP_UTF8;
         Script.answers = {IDCANCEL};
     },
     Information("Info \xC2\xA9 text")},
    {"information text missing", "",
     [] {
         // With no resource the box still appears, with nothing after the caption line.
         Script.missingInfoText = true;
         Script.answers = {IDCANCEL};
     },
     Trace{"FindResourceA InfoText TEXT", "MessageBoxA 40101 Orvik\n"}},

    {"Yes copies", "a.zip", [] { Script.answers = {IDYES}; },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc) + Copy(Abc)},
    {"No saves", "\"C:\\My Files\\a.zip\"", [] { Script.answers = {IDNO}; },
     DigestOneView("C:\\My Files\\a.zip") + ResultBox("C:\\My Files\\a.zip", Abc) +
         Save("C:\\My Files\\a.zip", Abc, "C:\\My Files\\")},
    {"No saves beside a file in another directory", "/../d/a.zip", [] {},
     DigestOneView("../d/a.zip") + Save("../d/a.zip", Abc, "../d/")},
    {"No saves beside a file named with its drive only", "/C:a.zip", [] {},
     DigestOneView("C:a.zip") + Save("C:a.zip", Abc, "C:")},
    {"Cancel does nothing", "a.zip", [] { Script.answers = {IDCANCEL}; },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc)},
    {"no box could be shown: nothing", "a.zip", [] {},
     DigestOneView("a.zip") + ResultBox("a.zip", Abc)},
    {"slash saves without asking", "/  a.zip", [] {}, DigestOneView("a.zip") + Save("a.zip", Abc)},
    {"empty file is the empty message", "a.zip",
     [] {
         // A zero size confirmed by GetFileType is digested without mapping: the file is closed at
         // once and the empty digest is shown.
         Script.size = 0;
         Script.answers = {IDNO};
     },
     Open("a.zip") + Trace{"GetFileType file", "CloseHandle file"} + ResultBox("a.zip", Empty) +
         Save("a.zip", Empty)},
    {"a device that gives no size is no empty file", "a.zip",
     [] {
         // A character device reports size 0 but is mapped anyway; the failed view is reported,
         // both handles still closed, and neither box nor save follows.
         Script.size = 0;
         Script.fileType = FILE_TYPE_CHAR;
         Script.viewFailsAt = 0;
         Script.viewError = 6;
         Script.answers = {IDNO};
     },
     Open("a.zip") +
         Trace{"GetFileType file", "CreateFileMappingA file 2 0:0",
               "MapViewOfFile mapping 4 0:0 0"} +
         Report("6") + Trace{"CloseHandle mapping", "CloseHandle file"}},
    {"a pseudo-file whose size says nothing, with a slash: no save", "/a.zip",
     [] {
         // Even with "/" nothing is saved when the view of a size-0 file of unknown type fails.
         Script.size = 0;
         Script.fileType = FILE_TYPE_UNKNOWN;
         Script.viewFailsAt = 0;
         Script.viewError = 19;
     },
     Open("a.zip") +
         Trace{"GetFileType file", "CreateFileMappingA file 2 0:0",
               "MapViewOfFile mapping 4 0:0 0"} +
         Report("19") + Trace{"CloseHandle mapping", "CloseHandle file"}},
    {"failed clipboard block: no copy", "a.zip",
     [] {
         // A failed allocation closes the clipboard with no error box.
         Script.allocFails = true;
         Script.answers = {IDYES};
     },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "GlobalAlloc 42 33", "CloseClipboard"}},
    {"clipboard block that cannot be locked is freed", "a.zip",
     [] {
         // A block that was allocated but not locked is freed before the clipboard closes.
         Script.lockFails = true;
         Script.answers = {IDYES};
     },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "GlobalAlloc 42 33", "GlobalLock", "GlobalFree block",
               "CloseClipboard"}},
    {"clipboard block that the clipboard refuses is reported and freed", "a.zip",
     [] {
         // The refusal is reported with the fake's last error 0, then the block, still the
         // caller's, is freed.
         Script.clipboardRefuses = true;
         Script.answers = {IDYES};
     },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc) +
         Trace{"OpenClipboard", "GlobalAlloc 42 33", "GlobalLock", "GlobalUnlock", "EmptyClipboard",
               "SetClipboardData 1 " + std::string(Abc)} +
         Report("0") + Trace{"GlobalFree block", "CloseClipboard"}},

    {"file cannot be opened", "a.zip", [] { Script.openError = 2; },
     Trace{"CreateFileA a.zip 80000000 1 3 8000000"} + Report("2")},
    {"size cannot be read", "a.zip", [] { Script.sizeError = 6; },
     Open("a.zip") + Trace{"GetLastError 6"} + Report("6") + Trace{"CloseHandle file"}},
    {"view cannot be mapped", "a.zip",
     [] {
         // The first view fails; with no view there is no unmap, but mapping and file are closed.
         Script.viewFailsAt = 0;
         Script.viewError = 8;
     },
     Open("a.zip") + Trace{"CreateFileMappingA file 2 0:0", "MapViewOfFile mapping 4 0:0 3"} +
         Report("8") + Trace{"CloseHandle mapping", "CloseHandle file"}},
    {"read fault under the digest", "/a.zip", [] { Script.readFaults = true; },
     Open("a.zip") +
         Trace{"CreateFileMappingA file 2 0:0", "MapViewOfFile mapping 4 0:0 3", "GuardedRead"} +
         Report(std::to_string(ERROR_READ_FAULT)) +
         Trace{"UnmapViewOfFile view", "CloseHandle mapping", "CloseHandle file"}},
    {"signature file cannot be created", "/a.zip", [] { Script.createError = 5; },
     DigestOneView("a.zip") + CreateTemporary("") + Trace{"GetLastError 5"} + Report("5")},
    {"temporary names already taken are passed over", "/a.zip", [] { Script.temporariesTaken = 2; },
     DigestOneView("a.zip") +
         Trace{"GetCurrentProcessId", "CreateFileA .~345678 40000000 0 1 0",
               "GetLastError " + std::to_string(ERROR_FILE_EXISTS),
               "CreateFileA .~345679 40000000 0 1 0",
               "GetLastError " + std::to_string(ERROR_FILE_EXISTS),
               "CreateFileA .~34567a 40000000 0 1 0"} +
         WriteTemporary(Abc) + Trace{"MoveFileExA .~34567a a.zip.MD5.txt 1"}},
    {"signature file cannot be written: the temporary file goes", "/a.zip",
     [] { Script.writeError = 112; },
     DigestOneView("a.zip") + CreateTemporary("") +
         Trace{"WriteFile signature " + std::string(Abc)} + Report("112") +
         Trace{"CloseHandle signature", "DeleteFileA " + Temporary("")}},
    {"signature file cannot be flushed: the temporary file goes", "/a.zip",
     [] { Script.flushError = 28; },
     DigestOneView("a.zip") + CreateTemporary("") +
         Trace{"WriteFile signature " + std::string(Abc), "FlushFileBuffers signature"} +
         Report("28") + Trace{"CloseHandle signature", "DeleteFileA " + Temporary("")}},
    {"signature file cannot be replaced: the temporary file goes", "/a.zip",
     [] { Script.moveError = 5; },
     DigestOneView("a.zip") + CreateTemporary("") + WriteTemporary(Abc) +
         Trace{"MoveFileExA " + Temporary("") + " a.zip.MD5.txt 1"} + Report("5") +
         Trace{"DeleteFileA " + Temporary("")}},
    {"the system has no text for the error", "a.zip",
     [] {
         // Without system text the box falls back to a fixed wording and no LocalFree follows,
         // since nothing was allocated.
         Script.openError = 1234;
         Script.noErrorText = true;
     },
     Trace{"CreateFileA a.zip 80000000 1 3 8000000", "GetLastError 1234",
           "FormatMessageA 1300 1234 400 0",
           "MessageBoxA 40030 Orvik\nError 1234 (no description)."}},
};

// The reference digest of size zero bytes, fed to OpenSSL in 64 KiB pieces; 128 MiB + 5 gives 2048
// full pieces and one of 5 bytes.
std::string ZeroSignature(uint64_t size)
{
    MD5_CTX context;
    MD5_Init(&context);
    static const unsigned char Zeros[1 << 16] = {};
    for (uint64_t done = 0; done < size; done += sizeof Zeros)
        MD5_Update(&context, Zeros, std::min<uint64_t>(sizeof Zeros, size - done));
    unsigned char digest[16];
    MD5_Final(digest, &context);
    return HexText(digest, sizeof digest);
}

// A file of size bytes, larger than one view, saved with "/": the views in
// order, each released before the next.
Trace DigestViews(uint64_t size, const std::string &digits)
{
    // Views are 4 MiB and each offset is written as "high:low" 32-bit words; 128 MiB + 5 gives 32
    // full views and a 33rd of 5 bytes.
    constexpr uint64_t View = 4 << 20;
    Trace trace = Open("big") + Trace{"CreateFileMappingA file 2 0:0"};
    char offset[40];
    for (uint64_t at = 0; at < size; at += View) {
        snprintf(offset, sizeof offset, "%llx:%llx", (unsigned long long)(at >> 32),
                 (unsigned long long)(at & 0xFFFFFFFF));
        trace.push_back(std::string("MapViewOfFile mapping 4 ") + offset + " " +
                        std::to_string(std::min(View, size - at)));
        trace.push_back("GuardedRead");
        trace.push_back("UnmapViewOfFile view");
    }
    // Mapping and file close after the last view; the "/" argument means no box, straight to Save.
    return trace + Trace{"CloseHandle mapping", "CloseHandle file"} + Save("big", digits);
}

TEST(RunControlViews, FileLargerThanOneViewIsDigestedViewByView)
{
    // The fake's large file reads as zero bytes, so ZeroSignature gives the expected digits.
    uint64_t size = (uint64_t(128) << 20) + 5;
    ResetFake();
    Script.size = size;
    std::string argument = "/big";
    EXPECT_EQ(AppMain(argument.data()), 0);
    EXPECT_EQ(Calls, DigestViews(size, ZeroSignature(size)));
}

TEST(RunControlViews, SizeAndOffsetsPastFourGigabytesUseTheHighWords)
{
    // Only the views' places matter here; digesting 4 GiB would add nothing.
    uint64_t size = (uint64_t(4) << 30) + (uint64_t(4) << 20) + 1;
    // With reads skipped no bytes are digested, so the digits are Empty; the view at 4 GiB appears
    // as "1:0" and the last, of 1 byte, as "1:400000".
    ResetFake();
    Script.size = size;
    Script.skipReads = true;
    std::string argument = "/big";
    EXPECT_EQ(AppMain(argument.data()), 0);
    EXPECT_EQ(Calls, DigestViews(size, Empty));
}

// The name as the result box showed it, split at its line breaks.
std::vector<std::string> ShownLines(const std::string &call)
{
    // The name lies between this heading and the first blank line; without both, a single marker
    // line is returned so the comparison fails visibly.
    const std::string heading = "MD5 signature for:\n";
    size_t start = call.find(heading);
    size_t end = call.find("\n\n", start);
    if (start == std::string::npos || end == std::string::npos)
        return {"no result box: " + call};
    std::string shown = call.substr(start + heading.size(), end - start - heading.size());
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
        size_t at = shown.find('\n', from);
        // When no break is left, at is npos and substr takes the rest.
        lines.push_back(shown.substr(from, at - from));
        if (at == std::string::npos)
            return lines;
        from = at + 1;
    }
}

// Signs name and answers Yes; returns the result box as recorded, after
// checking that the name was opened as given and the digits copied.
std::string ResultBoxFor(const std::string &name)
{
    ResetFake();
    Script.answers = {IDYES};
    std::string argument = name;
    EXPECT_EQ(AppMain(argument.data()), 0);
    Trace opened = DigestOneView(name);
    // Only the box call may lie between the digest calls and the copy calls, so
    // Calls[opened.size()] is the box.
    EXPECT_TRUE(Calls.size() == opened.size() + 1 + Copy(Abc).size() &&
                std::equal(opened.begin(), opened.end(), Calls.begin()))
        << "calls for " << name;
    return Calls.size() > opened.size() ? Calls[opened.size()] : "";
}

std::string Joined(const std::vector<std::string> &lines)
{
    std::string all;
    for (const std::string &line : lines)
        all += line;
    return all;
}

TEST(RunControlNames, LongestPathIsShownWhole)
{
    // Components of 40 characters, as deep as the system allows.
    std::string name;
    // Whole components of 41 characters are added while one more still fits in MAX_PATH - 1; with
    // MAX_PATH 260 that is 6 components (246 characters), then 13 'z' make 259.
    while (name.size() + 41 <= MAX_PATH - 1)
        name += std::string(40, char('a' + name.size() % 26)) + "/";
    name += std::string(MAX_PATH - 1 - name.size(), 'z');
    std::vector<std::string> lines = ShownLines(ResultBoxFor(name));
    EXPECT_EQ(Joined(lines), name);
    size_t longest = 0;
    for (const std::string &line : lines)
        longest = std::max(longest, line.size());
    // A setting of 0 means the name is never broken; otherwise no line may exceed it.
    if (ORVIK_RESULT_NAME_LINE == 0)
        EXPECT_EQ(lines.size(), 1u) << "this build breaks no name";
    else
        EXPECT_LE(longest, size_t(ORVIK_RESULT_NAME_LINE));
}

TEST(RunControlNames, LongNameIsShortenedInTheBoxButNeverSaved)
{
    // Longer than the result message can hold even with no line breaks; the
    // end of the name, which names the file, and all 32 digits stay.
    std::string name = std::string(2 * MAX_PATH - 220, 'd') + "/" + std::string(230, 'n') + ".zip";
    ResetFake();
    Script.answers = {IDNO};
    std::string argument = name;
    EXPECT_EQ(AppMain(argument.data()), 0);
    ASSERT_GE(Calls.size(), 10u);
    // Open's 3 calls and the 6 of a one-view digest come first, so the box is call 9.
    std::vector<std::string> lines = ShownLines(Calls[9]);
    std::string shown = Joined(lines);
    ASSERT_EQ(shown.substr(0, 3), "...");
    // After the "..." the box must show an exact tail of the name.
    EXPECT_EQ(name.substr(name.size() - (shown.size() - 3)), shown.substr(3));
    // Each line but the last holds more than 45 characters in either build.
    EXPECT_GT(shown.size(), 2 * MAX_PATH - 137 - (2 * MAX_PATH - 137) / 45) << "shortened too far";
    EXPECT_LT(Calls[9].substr(Calls[9].find('\n') + 1).size(), 2 * MAX_PATH) << "the text";
    EXPECT_NE(Calls[9].find("\n\n" + std::string(Abc) + "\n\n" + Question), std::string::npos);
    // Its signature file's name would not fit the buffer either: reported as
    // too long, and nothing is created.
    Trace saving(Calls.begin() + 10, Calls.end());
    EXPECT_EQ(saving, Trace{"SetLastError " + std::to_string(ERROR_FILENAME_EXCED_RANGE)} +
                          Report(std::to_string(ERROR_FILENAME_EXCED_RANGE)));
}

TEST(RunControlNames, SignatureFileIsSavedOnlyWithinThePathLimit)
{
    // With ".MD5.txt" the name has MAX_PATH - 1 characters, the most a path
    // may have; one more and the save is refused before any file is made.
    for (size_t extra : {0, 1}) {
        // 2 + 249 + extra characters; with the 8 of ".MD5.txt" that is 259 + extra, so extra 0
        // sits exactly at MAX_PATH - 1.
        std::string name = "d/" + std::string(MAX_PATH - 1 - 8 - 2 + extra, 'n');
        ResetFake();
        Script.answers = {IDNO};
        std::string argument = name;
        EXPECT_EQ(AppMain(argument.data()), 0);
        // The min keeps the slice valid if a run made fewer than 10 calls.
        Trace saving(Calls.begin() + std::min<size_t>(Calls.size(), 10), Calls.end());
        if (extra == 0)
            EXPECT_EQ(saving, Save(name, Abc, "d/"));
        else
            EXPECT_EQ(saving, Trace{"SetLastError " + std::to_string(ERROR_FILENAME_EXCED_RANGE)} +
                                  Report(std::to_string(ERROR_FILENAME_EXCED_RANGE)));
    }
}

// gtest prints a failing scenario by its label.
void PrintTo(const Scenario &scenario, std::ostream *out) { *out << scenario.label; }

class RunControl : public ::testing::TestWithParam<Scenario> {};

TEST_P(RunControl, MakesTheExpectedCalls)
{
    const Scenario &scenario = GetParam();
    ResetFake();
    scenario.script();
    std::string argument = scenario.argument;
    EXPECT_EQ(AppMain(argument.data()), 0);
    EXPECT_EQ(Calls, scenario.expected);

    int errorBoxes = 0;
    for (const std::string &call : Calls)
        errorBoxes += call.rfind("MessageBoxA 40030", 0) == 0;
    EXPECT_LE(errorBoxes, 1);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, RunControl, ::testing::ValuesIn(Scenarios),
                         [](const auto &test) {
                             // Test names may hold only letters, digits and '_', so every other
                             // character becomes '_'; labels must stay distinct after that.
                             std::string name;
                             for (const char *p = test.param.label; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace

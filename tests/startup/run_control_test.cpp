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
#include "startup/run_control.h"
#include "tests/platform/fake_platform.h"
#include "tests/support/calls.h"
#include "tests/support/hex.h"

namespace {

// The file's size and time of last write, asked before it is read and again
// after.
const Trace AskState = {"SetLastError 0", "GetFileSize file high", "GetFileTime file write"};

Trace Open(const std::string &name)
{
    return Trace{"CreateFileA " + name + " 80000000 1 3 8000000"} + AskState;
}

// A file that fits one view: mapped whole and released before the box.
Trace DigestOneView(const std::string &name)
{
    return Open(name) +
           Trace{"CreateFileMappingA file 2 0:0", "MapViewOfFile mapping 4 0:0 3", "GuardedRead",
                 "UnmapViewOfFile view", "CloseHandle mapping"} +
           AskState + Trace{"CloseHandle file"};
}

const std::string ChangedWhileRead = std::to_string(ERROR_FILE_INVALID);

Trace Information(const std::string &text)
{
    return {"FindResourceA InfoText TEXT",
            "SizeofResource",
            "LoadResource",
            "LockResource",
            "GetACP",
            "MessageBoxA 40101 Orvik\n" + text};
}

const std::string InfoShown = "Info \xA9 text";
const char HomePage[] = "ShellExecuteA open http://orvik.example.org/freeware/ 1";

struct Scenario {
    const char *label;
    const char *argument;
    void (*script)();
    Trace expected;
};

const Scenario Scenarios[] = {
    {"no argument, OK opens the home page", "", [] { Script.answers = {IDOK}; },
     Information(InfoShown) + Trace{HomePage}},
    {"no argument, Cancel", "", [] { Script.answers = {IDCANCEL}; }, Information(InfoShown)},
    {"no argument, no box could be shown", "", [] {}, Information(InfoShown)},
    {"information text in a UTF-8 process", "",
     [] {
         Script.codePage = CP_UTF8;
         Script.answers = {IDCANCEL};
     },
     Information("Info \xC2\xA9 text")},
    {"information text missing", "",
     [] {
         Script.missingInfoText = true;
         Script.answers = {IDCANCEL};
     },
     Trace{"FindResourceA InfoText TEXT", "MessageBoxA 40101 Orvik\n"}},

    {"Yes copies", "a.zip", [] { Script.answers = {IDYES}; },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc) + Copy(Abc)},
    {"No saves", "\"C:\\My Files\\a.zip\"", [] { Script.answers = {IDNO}; },
     DigestOneView("C:\\My Files\\a.zip") + ResultBox("C:\\My Files\\a.zip", Abc) +
         Save("C:\\My Files\\a.zip", Abc)},
    {"Cancel does nothing", "a.zip", [] { Script.answers = {IDCANCEL}; },
     DigestOneView("a.zip") + ResultBox("a.zip", Abc)},
    {"no box could be shown: nothing", "a.zip", [] {},
     DigestOneView("a.zip") + ResultBox("a.zip", Abc)},
    {"slash saves without asking", "/  a.zip", [] {}, DigestOneView("a.zip") + Save("a.zip", Abc)},
    {"empty file is the empty message", "a.zip",
     [] {
         Script.size = 0;
         Script.answers = {IDNO};
     },
     Open("a.zip") + Trace{"GetFileType file", "ReadFile file 1"} + AskState +
         Trace{"CloseHandle file"} + ResultBox("a.zip", Empty) + Save("a.zip", Empty)},
    {"a device that gives no size is no empty file", "a.zip",
     [] {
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
         Script.size = 0;
         Script.holdsData = true;
         Script.viewFailsAt = 0;
         Script.viewError = 19;
     },
     Open("a.zip") +
         Trace{"GetFileType file", "ReadFile file 1", "CreateFileMappingA file 2 0:0",
               "MapViewOfFile mapping 4 0:0 0"} +
         Report("19") + Trace{"CloseHandle mapping", "CloseHandle file"}},
    {"a file cut while it is read is never signed", "/a.zip", [] { Script.changes = true; },
     Open("a.zip") +
         Trace{"CreateFileMappingA file 2 0:0", "MapViewOfFile mapping 4 0:0 3", "GuardedRead",
               "UnmapViewOfFile view", "CloseHandle mapping"} +
         AskState + Trace{"SetLastError " + ChangedWhileRead} + Report(ChangedWhileRead) +
         Trace{"CloseHandle file"}},
    {"a file written while it is read is never signed", "a.zip", [] { Script.timeMoves = true; },
     Open("a.zip") +
         Trace{"CreateFileMappingA file 2 0:0", "MapViewOfFile mapping 4 0:0 3", "GuardedRead",
               "UnmapViewOfFile view", "CloseHandle mapping"} +
         AskState + Trace{"SetLastError " + ChangedWhileRead} + Report(ChangedWhileRead) +
         Trace{"CloseHandle file"}},

    {"file cannot be opened", "a.zip", [] { Script.openError = 2; },
     Trace{"CreateFileA a.zip 80000000 1 3 8000000"} + Report("2")},
    {"size cannot be read", "a.zip", [] { Script.sizeError = 6; },
     Trace{"CreateFileA a.zip 80000000 1 3 8000000", "SetLastError 0", "GetFileSize file high",
           "GetLastError 6"} +
         Report("6") + Trace{"CloseHandle file"}},
    {"view cannot be mapped", "a.zip",
     [] {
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
    {"the system has no text for the error", "a.zip",
     [] {
         Script.openError = 1234;
         Script.noErrorText = true;
     },
     Trace{"CreateFileA a.zip 80000000 1 3 8000000", "GetLastError 1234",
           "FormatMessageA 1300 1234 400 0",
           "MessageBoxA 40030 Orvik\nError 1234 (no description)."}},
};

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

// Where a view of the file begins, as the fake platform writes it.
std::string Offset(uint64_t at)
{
    char text[40];
    snprintf(text, sizeof text, "%llx:%llx", (unsigned long long)(at >> 32),
             (unsigned long long)(at & 0xFFFFFFFF));
    return text;
}

// A file of size bytes, larger than one view, saved with "/": the views in
// order, each released before the next, and each but the last asking for the
// next one's part of the file before it is digested.
Trace DigestViews(uint64_t size, const std::string &digits)
{
    constexpr uint64_t View = 4 << 20;
    Trace trace = Open("big") + Trace{"CreateFileMappingA file 2 0:0"};
    for (uint64_t at = 0; at < size; at += View) {
        trace.push_back("MapViewOfFile mapping 4 " + Offset(at) + " " +
                        std::to_string(std::min(View, size - at)));
        uint64_t next = at + View;
        if (next < size)
            trace.push_back("PrefetchView mapping " + Offset(next) + " " +
                            std::to_string(std::min(View, size - next)));
        trace.push_back("GuardedRead");
        trace.push_back("UnmapViewOfFile view");
    }
    return trace + Trace{"CloseHandle mapping"} + AskState + Trace{"CloseHandle file"} +
           Save("big", digits);
}

TEST(RunControlViews, FileLargerThanOneViewIsDigestedViewByView)
{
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
    ResetFake();
    Script.size = size;
    Script.skipReads = true;
    std::string argument = "/big";
    EXPECT_EQ(AppMain(argument.data()), 0);
    EXPECT_EQ(Calls, DigestViews(size, Empty));
}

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
                             std::string name;
                             for (const char *p = test.param.label; *p; p++)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

} // namespace

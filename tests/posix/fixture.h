#pragma once
// What the tests of the Linux program share: the paths the build hands over,
// a scratch directory per test with a PATH of fake desktop tools, and an
// independent MD5.

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "session.h"

// From the command line of the test program.
struct BuildPaths {
    std::string program;      // the orvik binary
    std::string infoText;     // the information text as the program embeds it
    std::string faultLibrary; // preloaded to change files under the program
};
extern BuildPaths Paths;

std::string ReadAll(const std::string &path);
void WriteAll(const std::string &path, const std::string &bytes);
bool Exists(const std::string &path);
// OpenSSL's digest as 32 lowercase hex digits, and base64.
std::string Md5Hex(const std::string &bytes);
std::string Base64(const std::string &bytes);
// Bytes of a pattern that repeats only every 251 bytes (a prime), so that
// a misplaced block changes the digest.
std::string Pattern(size_t length);
// The information text as a box shows it: every byte of the embedded text
// but the spare last one, lines ended by LF, its Windows-1252 copyright
// sign in UTF-8.
std::string InformationText();

class ProgramTest : public testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    std::string Path(const std::string &name) const { return scratch + "/" + name; }
    // A fake desktop tool on the program's PATH: it records its arguments
    // (first line) and its standard input (the rest) in Log(name), then
    // exits with status.
    void InstallFake(const std::string &name, int status = 0);
    // Removes every fake and what the fakes recorded, for the next row of a
    // table.
    void ClearFakes() const;
    std::string Log(const std::string &name) const { return logs + "/" + name; }
    // Waits until the fake has written its record; false when it has not
    // within the limit.
    bool WaitForLog(const std::string &name) const;
    // Waits until no fake tool of this test runs any more (the program
    // starts some, the opener among them, without waiting for them), so
    // that what they would do has been done.
    void AwaitFakes() const;
    // Whether the fake called name ran, once every fake has ended.
    bool Ran(const std::string &name) const;
    // Checks that the home page was opened, or that nothing was.
    void ExpectHomePageOpened(bool opened) const;
    // A display that answers, as far as the program can tell without a
    // dialogue tool of its own: a listening socket named by
    // WAYLAND_DISPLAY. The variable to give the program.
    std::string DisplayThatAnswers();

    // A launch of the program with a clean environment: PATH holds only the
    // fakes, no display, C messages; plus extra variables.
    Launch Start(std::vector<std::string> arguments, std::vector<std::string> extra = {}) const;
    // The same with the library that changes files under the program
    // preloaded; extra sets what it changes (see interfere.cpp).
    Launch StartInterfered(std::vector<std::string> arguments,
                           std::vector<std::string> extra) const;
    // Makes launch run as nobody, from a copy of the program when the build
    // lies where nobody may not go (a clone under /root); false when it
    // cannot.
    bool AsNobody(Launch *launch) const;

    std::string scratch;
    std::string bin;
    std::string logs;
    int displaySocket = -1;
};

// A test around one file to sign: data.bin in the scratch directory.
class SignedFileTest : public ProgramTest {
  protected:
    void SetUp() override;
    // Temporary files that a save left behind in directory (the scratch
    // directory when empty).
    std::vector<std::string> Temporaries(const std::string &directory = "") const;

    std::string content;
    std::string file;
    std::string digits;
};

// The lines of a box as the terminal shows it, below the blank line that
// separates it from what came before.
std::vector<std::string> BoxLines(const std::string &text, const std::string &buttons);

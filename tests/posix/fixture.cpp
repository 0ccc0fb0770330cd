/*
 * Provides the helpers the tests share: whole-file reads and writes, an MD5 and base64 computed
 * with OpenSSL apart from the program, a byte pattern, a per-test scratch directory holding bin
 * and logs, shell-script fake tools and ways to wait for them, and launches with a controlled
 * environment. SetUp must run before Path, Log or InstallFake are used, because it creates the
 * directories they name; TearDown closes the display socket and deletes the whole scratch tree.
 * main fills Paths from the command line before any test runs. StartInterfered and AsNobody both
 * adjust a Launch that Start built.
 */
#include "fixture.h"

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <sstream>
#include <unistd.h>

#include "settings.h"
#include "tests/support/hex.h"
#include "tests/support/unix_socket.h"

// Stays empty when the run only lists tests, because main returns before assigning it.
BuildPaths Paths;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    // A file that cannot be opened yields nothing to copy, so the result is then an empty string
    // rather than an exception.
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteAll(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // The stream is checked only after writing, so this one check catches both a failed open and a
    // failed write.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

bool Exists(const std::string &path)
{
    struct stat status;
    // Uses lstat, so a dangling symbolic link still counts as existing.
    return lstat(path.c_str(), &status) == 0;
}

std::string Md5Hex(const std::string &bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    return HexText(digest, length);
}

std::string Base64(const std::string &bytes)
{
    // Four characters for every started group of three bytes, plus one for the NUL that
    // EVP_EncodeBlock writes: 5 bytes give 4 * (7 / 3) + 1 = 9, and the string is then cut to the
    // returned 8.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int length =
        EVP_EncodeBlock(reinterpret_cast<unsigned char *>(text.data()),
                        reinterpret_cast<const unsigned char *>(bytes.data()), int(bytes.size()));
    text.resize(size_t(length));
    return text;
}

std::string Pattern(size_t length)
{
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; i++)
        bytes[i] = char(i % 251);
    return bytes;
}

std::string InformationText()
{
    std::string bytes = ReadAll(Paths.infoText);
    // Drops the spare last byte of the embedded text.
    if (!bytes.empty())
        bytes.pop_back();
    std::string text;
    for (unsigned char c : bytes) {
        if (c == '\r')
            continue;
        // Bytes from 0xA0 up become two-byte UTF-8 of the same code point: 0xA9 gives 0xC0 | 2 =
        // 0xC2, then 0x80 | 0x29 = 0xA9.
        if (c >= 0xA0) {
            text += char(0xC0 | c >> 6);
            text += char(0x80 | (c & 0x3F));
        } else {
            text += char(c);
        }
    }
    return text;
}

void ProgramTest::SetUp()
{
    const char *base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/orvik-posix-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern names the created directory afterwards.
    if (mkdtemp(pattern.data()) == nullptr)
        FAIL() << "mkdtemp " << pattern << ": " << strerror(errno);
    scratch = pattern;
    // Open to others, for the runs as an unprivileged user.
    chmod(scratch.c_str(), 0755);
    bin = Path("bin");
    logs = Path("logs");
    std::filesystem::create_directory(bin);
    std::filesystem::create_directory(logs);
}

void ProgramTest::TearDown()
{
    // Stays -1 unless DisplayThatAnswers opened a socket in this test.
    if (displaySocket >= 0)
        close(displaySocket);
    std::error_code ignored;
    // scratch is empty when mkdtemp failed; the error_code overload keeps TearDown from throwing.
    if (!scratch.empty())
        std::filesystem::remove_all(scratch, ignored);
}

void ProgramTest::InstallFake(const std::string &name, int status)
{
    // The record appears whole or not at all: the test may be looking for it
    // while it is written.
    std::string log = Log(name);
    // "$*" joins the arguments with single blanks, so a call with "-selection clipboard" records
    // exactly that as its first line; the log paths are single-quoted for the shell.
    std::string script = "#!/bin/sh\n"
                         "{ printf '%s\\n' \"$*\"; /bin/cat; } > '" +
                         log + ".part'\n/bin/mv '" + log + ".part' '" + log + "'\nexit " +
                         std::to_string(status) + "\n";
    std::string path = bin + "/" + name;
    WriteAll(path, script);
    chmod(path.c_str(), 0755);
}

bool ProgramTest::WaitForLog(const std::string &name) const
{
    auto deadline = std::chrono::steady_clock::now() + Patience;
    // Polls every 5 ms until the deadline Patience sets.
    while (!Exists(Log(name))) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        usleep(5000);
    }
    return true;
}

namespace {

// Whether a process runs whose command line holds text.
bool Running(const std::string &text)
{
    DIR *processes = opendir("/proc");
    if (processes == nullptr)
        return false;
    bool found = false;
    while (struct dirent *entry = readdir(processes)) {
        // Only entries starting with a digit from 1 to 9 are process directories.
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9')
            continue;
        // cmdline separates arguments with NULs, but a path sought within one argument still
        // matches.
        std::string line = ReadAll(std::string("/proc/") + entry->d_name + "/cmdline");
        std::string stat = ReadAll(std::string("/proc/") + entry->d_name + "/stat");
        // A zombie has ended: its parent has only not yet looked.
        size_t close = stat.rfind(')');
        if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z')
            continue;
        if (line.find(text) != std::string::npos) {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

} // namespace

void ProgramTest::AwaitFakes() const
{
    // Each fake runs as "/bin/sh BIN/name ...": posix_spawn returns only
    // once the program is in place, so a fake the program started before it
    // ended shows here until it has ended.
    auto deadline = std::chrono::steady_clock::now() + Patience;
    // Matches any process whose command line holds this test's bin path, which is where every fake
    // lies.
    while (Running(bin + "/")) {
        if (std::chrono::steady_clock::now() >= deadline) {
            ADD_FAILURE() << "a fake tool still runs";
            return;
        }
        usleep(5000);
    }
}

bool ProgramTest::Ran(const std::string &name) const
{
    // Waits first, so that a fake still running has written its record before its absence is taken
    // as "did not run".
    AwaitFakes();
    return Exists(Log(name));
}

void ProgramTest::ExpectHomePageOpened(bool opened) const
{
    if (opened) {
        ASSERT_TRUE(WaitForLog("xdg-open"));
        // The fake records its arguments on the first line and its empty standard input after, so
        // the log is the page plus a newline.
        EXPECT_EQ(std::string(ORVIK_HOME_PAGE) + "\n", ReadAll(Log("xdg-open")));
    } else {
        EXPECT_FALSE(Ran("xdg-open"));
    }
}

std::string ProgramTest::DisplayThatAnswers()
{
    std::string path = Path("wayland-0");
    // The socket is made once per test and reused; TearDown closes it.
    if (displaySocket < 0) {
        displaySocket = ListeningSocket(path);
        if (displaySocket < 0)
            throw std::runtime_error("cannot listen on " + path);
    }
    return "WAYLAND_DISPLAY=" + path;
}

void SignedFileTest::SetUp()
{
    ProgramTest::SetUp();
    content = Pattern(100003);
    file = Path("data.bin");
    WriteAll(file, content);
    // Computed here with OpenSSL, so the expectation does not come from the program's own digest.
    digits = Md5Hex(content);
}

std::vector<std::string> SignedFileTest::Temporaries(const std::string &directory) const
{
    std::vector<std::string> names;
    for (const auto &entry :
         std::filesystem::directory_iterator(directory.empty() ? scratch : directory)) {
        std::string name = entry.path().filename();
        // rfind with position 0 tests for the ".~" prefix only.
        if (name.rfind(".~", 0) == 0)
            names.push_back(name);
    }
    return names;
}

void ProgramTest::ClearFakes() const
{
    // The directories are recreated at once, so InstallFake can write into them again.
    std::filesystem::remove_all(bin);
    std::filesystem::remove_all(logs);
    std::filesystem::create_directory(bin);
    std::filesystem::create_directory(logs);
}

bool ProgramTest::AsNobody(Launch *launch) const
{
    launch->unprivileged = true;
    // The copy goes to bin, inside scratch, which SetUp made mode 0755 so that another user can
    // reach it.
    if (CanRunUnprivileged(launch->program, scratch))
        return true;
    launch->program = bin + "/orvik";
    std::filesystem::copy_file(Paths.program, launch->program,
                               std::filesystem::copy_options::overwrite_existing);
    chmod(launch->program.c_str(), 0755);
    return CanRunUnprivileged(launch->program, scratch);
}

Launch ProgramTest::Start(std::vector<std::string> arguments, std::vector<std::string> extra) const
{
    Launch launch;
    launch.program = Paths.program;
    launch.arguments = std::move(arguments);
    // PATH holds only the fakes, so no real desktop tool on the machine can answer.
    launch.environment = {"PATH=" + bin, "HOME=" + scratch, "LC_ALL=C", "TERM=xterm"};
    // The sanitizers' settings reach the program under test.
    for (const char *name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char *value = getenv(name))
            launch.environment.push_back(std::string(name) + "=" + value);
    }
    // Extra variables come after the defaults.
    for (std::string &variable : extra)
        launch.environment.push_back(std::move(variable));
    return launch;
}

Launch ProgramTest::StartInterfered(std::vector<std::string> arguments,
                                    std::vector<std::string> extra) const
{
    extra.push_back("LD_PRELOAD=" + Paths.faultLibrary);
    Launch launch = Start(std::move(arguments), std::move(extra));
    // The sanitizer's runtime wants to be loaded first; the preloaded
    // library neither allocates nor is instrumented, so it may come first.
    bool set = false;
    for (std::string &variable : launch.environment) {
        // Extends an existing ASAN_OPTIONS instead of adding a second one.
        if (variable.rfind("ASAN_OPTIONS=", 0) == 0) {
            variable += ":verify_asan_link_order=0";
            set = true;
        }
    }
    if (!set)
        launch.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
    return launch;
}

std::vector<std::string> BoxLines(const std::string &text, const std::string &buttons)
{
    // Starts with the blank line that separates the box from earlier output.
    std::vector<std::string> lines = {"", "== Orvik =="};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    lines.push_back("");
    lines.push_back(buttons);
    return lines;
}

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The build lists the tests without the paths, to register each one.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // Counts what InitGoogleTest left after removing its own flags: the test program and the three
    // paths.
    if (argc != 4) {
        fprintf(stderr, "usage: %s [gtest options] ORVIK INFO_TEXT FAULT_LIBRARY\n", argv[0]);
        return 2;
    }
    // Absolute: some runs start in another directory.
    Paths = {std::filesystem::absolute(argv[1]), std::filesystem::absolute(argv[2]),
             std::filesystem::absolute(argv[3])};
    return RUN_ALL_TESTS();
}

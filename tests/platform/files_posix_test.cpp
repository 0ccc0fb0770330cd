// The POSIX layer's file operations on their own, in the manner of Wine's
// API tests: each call that must fail is made after a sentinel last error,
// and each row is labelled, so that a fault names the call, not a scenario.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "tests/support/unix_socket.h"

namespace {

// Set as the last error before each call that should fail, so a matching code afterwards proves
// that very call set it.
constexpr DWORD Sentinel = 0xDEADBEEF;

// Each test gets its own fresh directory under /tmp, created in SetUp and removed with everything
// in it in TearDown, so files from one test never meet another.
class FilesPosix : public testing::Test {
  protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/orvik-files-XXXXXX";
        // ASSERT in SetUp ends the test before any path is used when the directory cannot be made.
        ASSERT_NE(nullptr, mkdtemp(pattern));
        scratch = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(scratch); }

    std::string Path(const std::string &name) const { return scratch + "/" + name; }

    // Creates or truncates the file, writes the bytes and returns its path. The chmod afterwards
    // sets the mode exactly, since open applies it only on creation and after the umask.
    std::string Write(const std::string &name, const std::string &bytes, mode_t mode = 0644) const
    {
        std::string path = Path(name);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
        EXPECT_GE(fd, 0) << path;
        EXPECT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
        close(fd);
        chmod(path.c_str(), mode);
        return path;
    }

    // Reads the whole file in 256-byte pieces. A file that cannot be opened gives an empty string,
    // not a failure, so a content comparison reports it as a mismatch.
    std::string Read(const std::string &path) const
    {
        std::string bytes;
        int fd = open(path.c_str(), O_RDONLY);
        char buffer[256];
        for (ssize_t got; fd >= 0 && (got = read(fd, buffer, sizeof buffer)) > 0;)
            bytes.append(buffer, size_t(got));
        if (fd >= 0)
            close(fd);
        return bytes;
    }

    // Read access, shared for reading, existing files only: the same arguments the program uses
    // for a file to sign.
    HANDLE OpenToSign(const std::string &path) const
    {
        return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    }

    // Exclusive creation for writing. The cases below show it fails when anything, even a dangling
    // link, exists at the path.
    HANDLE CreateNew(const std::string &path) const
    {
        return CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    }

    // A file written whole and closed, as the save leaves its temporary file.
    std::string Temporary(const std::string &bytes = "new") const
    {
        // Every call uses the same name, so each caller renames or deletes the file before calling
        // again, or CreateNew would refuse.
        std::string path = Path(".~000001");
        HANDLE file = CreateNew(path);
        EXPECT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        EXPECT_TRUE(WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr));
        // A file made through CreateNew is the only kind ReplaceFileA accepts as a replacement, as
        // the stranger case shows.
        CloseHandle(file);
        return path;
    }

    std::string scratch;
};

bool SignalBlocked(int number)
{
    // A null new set leaves the mask unchanged, so this only reads the calling thread's current
    // mask.
    sigset_t mask;
    sigprocmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, number) == 1;
}

// Every failure reports the errno value itself through GetLastError. Only regular files open for
// reading: FIFOs, sockets and devices all give EINVAL, and GENERIC_WRITE works only with
// CREATE_NEW.
TEST_F(FilesPosix, CreateFileARefusesWhatIsNoFileToSignOrNew)
{
    std::string fifo = Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    std::string socketName = Path("socket");
    int listener = ListeningSocket(socketName);
    ASSERT_GE(listener, 0);
    std::string existing = Write("existing", "x");
    std::string link = Path("link");
    // The link points to a name that does not exist, so the check at the end shows whether
    // CreateFileA created its target through it.
    ASSERT_EQ(0, symlink(Path("nowhere").c_str(), link.c_str()));

    struct Case {
        const char *label;
        std::string name;
        DWORD access;
        DWORD disposition;
        DWORD error;
    };
    const Case cases[] = {
        {"a missing file", Path("missing"), GENERIC_READ, OPEN_EXISTING, ENOENT},
        {"a directory", scratch, GENERIC_READ, OPEN_EXISTING, EISDIR},
        {"a FIFO", fifo, GENERIC_READ, OPEN_EXISTING, EINVAL},
        {"a socket", socketName, GENERIC_READ, OPEN_EXISTING, EINVAL},
        {"a character device", "/dev/null", GENERIC_READ, OPEN_EXISTING, EINVAL},
        {"a new file over an existing one", existing, GENERIC_WRITE, CREATE_NEW, EEXIST},
        {"a new file over a dangling link", link, GENERIC_WRITE, CREATE_NEW, EEXIST},
        {"writing into an existing file", existing, GENERIC_WRITE, OPEN_EXISTING, EINVAL},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        SetLastError(Sentinel);
        HANDLE file =
            CreateFileA(test.name.c_str(), test.access, 0, nullptr, test.disposition, 0, nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file);
        EXPECT_EQ(test.error, GetLastError());
    }
    // CREATE_NEW must refuse the dangling link itself rather than create the file it points to.
    EXPECT_FALSE(std::filesystem::exists(Path("nowhere"))) << "the link was followed";
    close(listener);
}

TEST_F(FilesPosix, SizesTypesAndTheFirstRead)
{
    struct Case {
        const char *label;
        std::string path;
        DWORD size;
        DWORD firstRead; // bytes a one-byte read gives
    };
    const Case cases[] = {
        {"an empty file", Write("empty", ""), 0, 0},
        {"one byte", Write("one", "1"), 1, 1},
        {"64 bytes", Write("block", std::string(64, 'b')), 64, 1},
        // Its size says nothing of what it holds.
        {"a pseudo-file", "/proc/self/status", 0, 1},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        HANDLE file = OpenToSign(test.path);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        // The sentinel in high proves GetFileSize writes 0 to the high half for these small files
        // rather than leaving it alone.
        DWORD high = Sentinel;
        EXPECT_EQ(test.size, GetFileSize(file, &high));
        EXPECT_EQ(0u, high);
        // Every row counts as a disk file, the pseudo-file included, so the file type cannot tell
        // it apart from a regular file.
        EXPECT_EQ(FILE_TYPE_DISK, GetFileType(file));
        char byte = 0;
        DWORD got = Sentinel;
        EXPECT_TRUE(ReadFile(file, &byte, 1, &got, nullptr));
        EXPECT_EQ(test.firstRead, got);
        CloseHandle(file);
    }
}

// Every call that takes a handle fails with EBADF on a value the layer never handed out.
// UnmapViewOfFile takes an address instead and reports EINVAL.
TEST_F(FilesPosix, OperationsOnHandlesTheyDoNotKnowFail)
{
    HANDLE unknown = reinterpret_cast<HANDLE>(uintptr_t(7));
    // Each entry returns true when its call fails as it should, so one loop checks them all and
    // labels any failure with the call's name.
    const std::pair<const char *, std::function<bool()>> calls[] = {
        {"GetFileSize", [&] { return GetFileSize(unknown, nullptr) == INVALID_FILE_SIZE; }},
        {"GetFileType", [&] { return GetFileType(unknown) == FILE_TYPE_UNKNOWN; }},
        {"GetFileTime", [&] { return !GetFileTime(unknown, nullptr, nullptr, nullptr); }},
        {"ReadFile",
         [&] {
             char byte;
             return !ReadFile(unknown, &byte, 1, nullptr, nullptr);
         }},
        {"CreateFileMappingA",
         [&] {
             return CreateFileMappingA(unknown, nullptr, PAGE_READONLY, 0, 0, nullptr) == nullptr;
         }},
        {"MapViewOfFile",
         [&] { return MapViewOfFile(unknown, FILE_MAP_READ, 0, 0, 1) == nullptr; }},
        {"CloseHandle", [&] { return !CloseHandle(unknown); }},
        {"WriteFile", [&] { return !WriteFile(unknown, "x", 1, nullptr, nullptr); }},
        {"FlushFileBuffers", [&] { return !FlushFileBuffers(unknown); }},
    };
    for (const auto &[label, call] : calls) {
        SCOPED_TRACE(label);
        SetLastError(Sentinel);
        EXPECT_TRUE(call());
        EXPECT_EQ(DWORD(EBADF), GetLastError());
    }
    SetLastError(Sentinel);
    // this is an address at which no view was mapped, so the unmap must be refused.
    EXPECT_FALSE(UnmapViewOfFile(this));
    EXPECT_EQ(DWORD(EINVAL), GetLastError());
}

// Two queries without a change agree. After truncating and then restoring both times with
// utimensat, the reported time still differs, so it follows the change time, not the modification
// time.
TEST_F(FilesPosix, ChangeTimeMovesWithEveryChangeOfTheFile)
{
    std::string path = Write("file", std::string(3000, 'f'));
    HANDLE file = OpenToSign(path);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME first = {}, again = {}, after = {};
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &first));
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &again));
    EXPECT_EQ(first.dwLowDateTime, again.dwLowDateTime);
    EXPECT_EQ(first.dwHighDateTime, again.dwHighDateTime);
    // Even a change that sets the modification time back moves it.
    struct stat before;
    ASSERT_EQ(0, stat(path.c_str(), &before));
    // The 10 ms pause gives the clock time to move between the first reading and the change.
    usleep(10000);
    ASSERT_EQ(0, truncate(path.c_str(), 2999));
    // Putting back the old access and modification times leaves the change time as the only trace
    // of the truncation.
    struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
    ASSERT_TRUE(GetFileTime(file, nullptr, nullptr, &after));
    EXPECT_TRUE(after.dwLowDateTime != first.dwLowDateTime ||
                after.dwHighDateTime != first.dwHighDateTime);
    CloseHandle(file);
}

TEST_F(FilesPosix, ViewsGiveTheBytesAndRefuseNothingToMap)
{
    // i*7 taken mod 256 is distinct for every i below 256 because 7 is odd; for example, byte 37
    // holds 3. A view starting at the wrong offset therefore cannot compare equal.
    std::string bytes(64, 0);
    for (size_t i = 0; i < bytes.size(); i++)
        bytes[i] = char(i * 7);
    struct Case {
        const char *label;
        std::string path;
        SIZE_T length; // asked of MapViewOfFile; 0: to the end
        DWORD error;   // NO_ERROR: the view holds the file's bytes
    };
    // An empty file mapped to the end fails with EINVAL, while /proc refuses the mapping with
    // ENODEV.
    const Case cases[] = {
        {"64 bytes by length", Write("block", bytes), 64, NO_ERROR},
        {"64 bytes to the end", Write("block", bytes), 0, NO_ERROR},
        {"an empty file to the end", Write("empty", ""), 0, EINVAL},
        // The file system's own refusal.
        {"a pseudo-file to the end", "/proc/self/status", 0, ENODEV},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        HANDLE file = OpenToSign(test.path);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        ASSERT_NE(nullptr, mapping);
        // The mapping outlives the file's handle, as on Windows.
        CloseHandle(file);
        // The sentinel lets a successful map and unmap prove they left the last error untouched.
        SetLastError(Sentinel);
        const void *view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, test.length);
        if (test.error == NO_ERROR) {
            ASSERT_NE(nullptr, view);
            EXPECT_EQ(bytes, std::string(static_cast<const char *>(view), bytes.size()));
            EXPECT_TRUE(UnmapViewOfFile(view));
            EXPECT_EQ(Sentinel, GetLastError()) << "a success set the last error";
        } else {
            EXPECT_EQ(nullptr, view);
            EXPECT_EQ(test.error, GetLastError());
        }
        CloseHandle(mapping);
    }
}

// Mode bits and file type become attribute flags: a file without write bits reads as
// FILE_ATTRIBUTE_READONLY, and FIFOs and /dev/null both report FILE_ATTRIBUTE_DEVICE.
TEST_F(FilesPosix, AttributesAreWhatWindowsWouldSay)
{
    std::string link = Path("link");
    std::string readOnly = Write("read-only", "r", 0444);
    // Pointing the link at the read-only file makes following it visible, since a followed link
    // would report FILE_ATTRIBUTE_READONLY.
    ASSERT_EQ(0, symlink(readOnly.c_str(), link.c_str()));
    std::string fifo = Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    const std::pair<std::string, DWORD> cases[] = {
        {Write("plain", "p"), FILE_ATTRIBUTE_NORMAL},
        {readOnly, FILE_ATTRIBUTE_READONLY},
        {scratch, FILE_ATTRIBUTE_DIRECTORY},
        // A link is looked at, never followed: a reparse point, as on Windows.
        {link, FILE_ATTRIBUTE_REPARSE_POINT},
        // No file to read.
        {fifo, FILE_ATTRIBUTE_DEVICE},
        {"/dev/null", FILE_ATTRIBUTE_DEVICE},
    };
    for (const auto &[path, attributes] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(attributes, GetFileAttributesA(path.c_str()));
    }
    SetLastError(Sentinel);
    // A missing name gives INVALID_FILE_ATTRIBUTES, with ENOENT as the last error.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(Path("missing").c_str()));
    EXPECT_EQ(DWORD(ENOENT), GetLastError());
}

TEST_F(FilesPosix, ReplaceFileARefusesWhatCouldNotBeWrittenInPlace)
{
    std::string fifo = Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    struct Case {
        const char *label;
        std::function<std::string()> replaced;
        DWORD error;
    };
    const Case cases[] = {
        {"a file without a write bit", [&] { return Write("old", "old", 0444); }, EACCES},
        {"a directory", [&] { return scratch; }, EISDIR},
        {"a FIFO", [&] { return fifo; }, EINVAL},
        {"a missing file", [&] { return Path("missing"); }, ENOENT},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        // Only the first row creates a file; the others name the directory, the FIFO or nothing.
        std::string replaced = test.replaced();
        std::string temporary = Temporary();
        SetLastError(Sentinel);
        EXPECT_FALSE(
            ReplaceFileA(replaced.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr));
        EXPECT_EQ(test.error, GetLastError());
        // A refused replacement leaves the temporary in place, and deleting it lets the next row
        // create the same name again.
        EXPECT_TRUE(DeleteFileA(temporary.c_str()));
    }
    // The refused replacement left the file without write bits as it was.
    EXPECT_EQ("old", Read(Path("old")));
    // Only a file this layer created can carry over what the old one had.
    std::string stranger = Write("stranger", "s");
    SetLastError(Sentinel);
    EXPECT_FALSE(ReplaceFileA(Path("old").c_str(), stranger.c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(DWORD(EINVAL), GetLastError());
}

TEST_F(FilesPosix, ReplaceFileAKeepsTheModeAndReplacesALinkItself)
{
    // The replaced file keeps the old 0640 mode rather than the temporary's, and the temporary's
    // name is gone afterwards.
    std::string old = Write("old", "old", 0640);
    std::string temporary = Temporary();
    ASSERT_TRUE(ReplaceFileA(old.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ("new", Read(old));
    struct stat status;
    ASSERT_EQ(0, stat(old.c_str(), &status));
    EXPECT_EQ(0640u, status.st_mode & 07777);
    EXPECT_FALSE(std::filesystem::exists(temporary));

    // Replacing through a symlink puts a regular file where the link was and leaves the link's
    // target untouched; lstat checks the name itself.
    std::string target = Write("target", "somebody's");
    std::string link = Path("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    temporary = Temporary();
    ASSERT_TRUE(ReplaceFileA(link.c_str(), temporary.c_str(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ("new", Read(link));
    EXPECT_EQ("somebody's", Read(target));
    ASSERT_EQ(0, lstat(link.c_str(), &status));
    EXPECT_TRUE(S_ISREG(status.st_mode));
}

// Without flags, an existing target fails with EEXIST. MOVEFILE_REPLACE_EXISTING is refused
// outright with EINVAL, so replacing happens only through ReplaceFileA.
TEST_F(FilesPosix, MoveFileExANeverReplaces)
{
    std::string old = Write("old", "old");
    std::string temporary = Temporary();
    SetLastError(Sentinel);
    EXPECT_FALSE(MoveFileExA(temporary.c_str(), old.c_str(), 0));
    EXPECT_EQ(DWORD(EEXIST), GetLastError());
    SetLastError(Sentinel);
    EXPECT_FALSE(MoveFileExA(temporary.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(DWORD(EINVAL), GetLastError());
    EXPECT_EQ("old", Read(old));
    std::string fresh = Path("fresh");
    // The temporary survives both refused moves and still renames to a free name.
    EXPECT_TRUE(MoveFileExA(temporary.c_str(), fresh.c_str(), 0));
    EXPECT_EQ("new", Read(fresh));
}

// Someone put another file under the temporary name: it is not renamed.
TEST_F(FilesPosix, ARenameChecksTheTemporaryIsStillTheFileCreated)
{
    // Once the temporary is swapped for a symlink, the rename fails with EEXIST, the same code as
    // a taken name, and creates nothing at the target.
    std::string temporary = Temporary();
    ASSERT_EQ(0, unlink(temporary.c_str()));
    ASSERT_EQ(0, symlink("/etc/passwd", temporary.c_str()));
    SetLastError(Sentinel);
    EXPECT_FALSE(MoveFileExA(temporary.c_str(), Path("fresh").c_str(), 0));
    EXPECT_EQ(DWORD(EEXIST), GetLastError());
    EXPECT_FALSE(std::filesystem::exists(Path("fresh")));
    // DeleteFileA still succeeds on the link left at the temporary name.
    EXPECT_TRUE(DeleteFileA(temporary.c_str()));
}

// From the temporary file's creation to its rename or removal, the signals
// that end a program wait.
TEST_F(FilesPosix, EndingSignalsWaitWhileATemporaryFileExists)
{
    // The loop checks both ends of a temporary's life, rename and removal. Its first assertion
    // also shows the previous pass left SIGTERM unblocked.
    for (bool renamed : {true, false}) {
        SCOPED_TRACE(renamed ? "renamed" : "removed");
        ASSERT_FALSE(SignalBlocked(SIGTERM));
        std::string temporary = Temporary();
        // The signals are blocked, not ignored, so one sent in the meantime is held until the mask
        // is restored.
        for (int number : {SIGINT, SIGTERM, SIGHUP})
            EXPECT_TRUE(SignalBlocked(number)) << strsignal(number);
        if (renamed)
            EXPECT_TRUE(MoveFileExA(temporary.c_str(), Path("fresh").c_str(), 0));
        else
            EXPECT_TRUE(DeleteFileA(temporary.c_str()));
        for (int number : {SIGINT, SIGTERM, SIGHUP})
            EXPECT_FALSE(SignalBlocked(number)) << strsignal(number);
    }
}

} // namespace

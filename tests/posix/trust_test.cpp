// What a signing tool is trusted for, tried as a hostile or a careless user
// would: the digits it gives are the file's, whatever happens to the file
// while it is read and whatever the name turns out to be; and a save
// touches nothing but its own signature file, grants no more than writing
// into it would have, and leaves nothing behind.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fixture.h"
#include "tests/support/unix_socket.h"

namespace {

const char ErrorButtons[] = "<[O]K>   (Enter: OK)";
const char ResultButtons[] = "<[Y]es>  [N]o  [C]ancel   (Enter: Yes)";
// The POSIX layer's own text for a file that changed while it was read.
const char ChangedWhileRead[] = "File changed while it was read";
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;
constexpr size_t Page = 4096;

class TrustTest : public SignedFileTest {
  protected:
    void SetUp() override
    {
        SignedFileTest::SetUp();
        signature = file + ".MD5.txt";
    }

    // Temporary files left beside the signature file.
    std::vector<std::string> Temporaries() const
    {
        return SignedFileTest::Temporaries(std::filesystem::path(signature).parent_path());
    }

    std::string signature;
};

struct stat Status(const std::string &path)
{
    struct stat status = {};
    EXPECT_EQ(0, lstat(path.c_str(), &status)) << path;
    return status;
}

// A file cut or grown while the program reads it: the error box, and no
// signature, never the digest of bytes that are neither the old content nor
// the new one. A cut inside the last page reads as zeros with no fault.
TEST_F(TrustTest, FileThatChangesWhileReadIsNeverSigned)
{
    struct Case {
        const char *label;
        size_t length;
        size_t changedTo;
    };
    const Case cases[] = {
        {"cut by three bytes inside its last page", 3 * Page + 3000, 3 * Page + 2997},
        {"cut to a few bytes inside its first page", 4000, 100},
        {"grown", 3 * Page + 3000, 5 * Page},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        WriteAll(file, Pattern(test.length));
        std::filesystem::remove(signature);
        Launch launch = StartInterfered(
            {"/", file}, {"ORVIK_TRUNCATE_FILE=" + file,
                          "ORVIK_TRUNCATE_LENGTH=" + std::to_string(test.changedTo)});
        TerminalSession session(launch);
        ASSERT_TRUE(session.WaitFor(ErrorButtons)) << session.ScreenText();
        session.Type("\r");
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_EQ(BoxLines(ChangedWhileRead, ErrorButtons), session.Screen());
        EXPECT_FALSE(Exists(signature));
        EXPECT_EQ(test.changedTo, std::filesystem::file_size(file)) << "the change made here";
    }
}

// Names of what is no file to sign, given to a program with no controlling
// terminal (a file manager, cron): refused with the error box, never opened,
// since opening alone has effects (a terminal would become the program's
// own, its box shown and a key awaited on someone else's terminal).
TEST_F(TrustTest, TerminalsFifosAndSocketsAreRefusedUnopened)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(0, grantpt(master));
    ASSERT_EQ(0, unlockpt(master));
    std::string terminal = ptsname(master);
    std::string fifo = Path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0644));
    std::string socketName = Path("socket");
    int listener = ListeningSocket(socketName);
    ASSERT_GE(listener, 0);

    for (const std::string &name : {terminal, fifo, socketName}) {
        SCOPED_TRACE(name);
        int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, name.c_str(), IN_OPEN), 0);

        int status = RunDetached(Start({"/", name}), Path("log"));

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        EXPECT_NE(std::string::npos, ReadAll(Path("log")).find(strerror(EINVAL)))
            << ReadAll(Path("log"));
        // An open by the program was queued before it ended.
        char events[4096];
        EXPECT_LT(read(watch, events, sizeof events), 0) << "the program opened it";
        close(watch);
    }
    char shown[256];
    EXPECT_LT(read(master, shown, sizeof shown), 0) << "the program wrote to the terminal";
    close(listener);
    close(master);
}

// A disk image attached as a block device is signed as a file is.
TEST_F(TrustTest, DiskImagesAreSigned)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "attaching a disk image needs root";
    std::string image = Path("disk.img");
    std::string bytes = Pattern(1 << 20);
    WriteAll(image, bytes);
    FILE *attach = popen(("losetup -f --show '" + image + "' 2>/dev/null").c_str(), "r");
    char device[256] = "";
    if (attach == nullptr || fgets(device, sizeof device, attach) == nullptr) {
        if (attach != nullptr)
            pclose(attach);
        GTEST_SKIP() << "no loop device here";
    }
    pclose(attach);
    std::string disk = device;
    disk.erase(disk.find_last_not_of('\n') + 1);
    struct Detach {
        std::string disk;
        ~Detach() { (void)!system(("losetup -d '" + disk + "'").c_str()); }
    } detach{disk};

    TerminalSession session(Start({disk}));
    ASSERT_TRUE(session.WaitFor(ResultButtons)) << session.ScreenText();
    EXPECT_NE(std::string::npos, session.ScreenText().find(Md5Hex(bytes))) << session.ScreenText();
    session.Type("c");
    EXPECT_TRUE(ExitedWithZero(session.WaitForExit()));
}

// Root saving over a user's signature file: the new file is still the
// user's, with its mode and extended attributes, as a write into it would
// have left it.
TEST_F(TrustTest, ReplacingKeepsTheOwnerModeAndAttributes)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    WriteAll(signature, "the user's older signature");
    ASSERT_EQ(0, chown(signature.c_str(), Nobody, NoGroup));
    ASSERT_EQ(0, chmod(signature.c_str(), 0640));
    const char value[] = "kept";
    bool attributes = setxattr(signature.c_str(), "user.orvik", value, 4, 0) == 0;

    int status = RunDetached(Start({"/", file}), Path("log"));

    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    EXPECT_EQ(Md5Hex(content), ReadAll(signature));
    struct stat after = Status(signature);
    EXPECT_EQ(Nobody, after.st_uid);
    EXPECT_EQ(NoGroup, after.st_gid);
    EXPECT_EQ(0640u, after.st_mode & 07777);
    if (attributes) {
        char kept[16] = "";
        EXPECT_EQ(4, getxattr(signature.c_str(), "user.orvik", kept, sizeof kept));
        EXPECT_STREQ(value, kept);
    }
    EXPECT_EQ(std::vector<std::string>{}, Temporaries());
}

// A signature file its user could not have written (another user's, in a
// directory of the user's own) is refused, and left exactly as it was.
TEST_F(TrustTest, AnotherUsersFileIsNotReplaced)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "making another user's file needs root";
    std::string mine = Path("mine");
    std::filesystem::create_directory(mine);
    file = mine + "/data.bin";
    signature = file + ".MD5.txt";
    WriteAll(file, content);
    WriteAll(signature, "root's file");
    ASSERT_EQ(0, chmod(signature.c_str(), 0644));
    ASSERT_EQ(0, chown(mine.c_str(), Nobody, NoGroup));
    ASSERT_EQ(0, chown(file.c_str(), Nobody, NoGroup));
    struct stat before = Status(signature);

    Launch launch = Start({"/", file});
    if (!AsNobody(&launch))
        GTEST_SKIP() << "the program cannot run as nobody here";
    int status = RunDetached(launch, Path("log"));

    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    EXPECT_NE(std::string::npos, ReadAll(Path("log")).find(strerror(EACCES)))
        << ReadAll(Path("log"));
    EXPECT_EQ("root's file", ReadAll(signature));
    struct stat after = Status(signature);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(0u, after.st_uid);
    EXPECT_EQ(std::vector<std::string>{}, Temporaries());
}

// Someone who can write the directory swaps the temporary file's name for a
// link to another file as soon as the program names it again: nothing that
// the save does reaches that file.
TEST_F(TrustTest, TemporaryNameSwappedForALinkReachesNothing)
{
    std::string victim = Path("victim");
    WriteAll(victim, "somebody's private file");
    ASSERT_EQ(0, chmod(victim.c_str(), 0600));
    WriteAll(signature, "an older signature");
    ASSERT_EQ(0, chmod(signature.c_str(), 0666));
    struct stat before = Status(victim);

    int status =
        RunDetached(StartInterfered({"/", file}, {"ORVIK_SWAP_TEMPORARY=" + victim}), Path("log"));

    EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
    struct stat after = Status(victim);
    EXPECT_EQ(before.st_mode, after.st_mode);
    EXPECT_EQ(before.st_uid, after.st_uid);
    EXPECT_EQ(before.st_gid, after.st_gid);
    EXPECT_EQ("somebody's private file", ReadAll(victim));
}

// A save that fails shows its error box with the temporary file already
// gone: a program ended at the box (its terminal closed, SIGTERM, a
// logout) leaves nothing behind.
TEST_F(TrustTest, TemporaryFileIsGoneBeforeTheErrorBox)
{
    WriteAll(signature, "old");
    ASSERT_EQ(0, chmod(signature.c_str(), 0444));
    TerminalSession session(Start({"/", file}));
    ASSERT_TRUE(session.WaitFor(ErrorButtons)) << session.ScreenText();
    EXPECT_EQ(std::vector<std::string>{}, Temporaries()) << "while the box is shown";
    session.Signal(SIGTERM);
    session.WaitForExit();
    EXPECT_EQ("old", ReadAll(signature));
    EXPECT_EQ(std::vector<std::string>{}, Temporaries());
}

// An ending signal that arrives while the signature file is written waits
// until it is in place: the program then ends, leaving the signature file
// and no temporary file.
TEST_F(TrustTest, EndingSignalWaitsForTheSaveToFinish)
{
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        std::filesystem::remove(signature);
        int status = RunDetached(
            StartInterfered({"/", file}, {"ORVIK_SIGNAL_AT_FSYNC=" + std::to_string(signal)}),
            Path("log"));

        EXPECT_TRUE(status != -1 && WIFSIGNALED(status) && WTERMSIG(status) == signal)
            << Describe(status);
        EXPECT_EQ(Md5Hex(content), ReadAll(signature));
        EXPECT_EQ(std::vector<std::string>{}, Temporaries());
    }
}

} // namespace

// Files past every 32-bit limit: a sparse 5 GiB file with data at the places
// where a narrow size, offset or count would go wrong, signed with "/" and
// compared with md5sum. Disabled in the default run (it reads 5 GiB twice);
// ctest runs it with: ctest --test-dir BUILD -C large -L large

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"

namespace {

constexpr uint64_t GiB = uint64_t(1) << 30;
constexpr uint64_t MiB = uint64_t(1) << 20;

std::string Md5sum(const std::string &path)
{
    std::string command = "md5sum '" + path + "'";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    char digits[33] = {};
    size_t got = fread(digits, 1, 32, pipe);
    pclose(pipe);
    return std::string(digits, got);
}

double Seconds(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

TEST_F(ProgramTest, DISABLED_LargeFileMatchesMd5sum)
{
    const uint64_t size = 5 * GiB;
    // Data across a view boundary, across 2^31 and 2^32, past 4 GiB, and at
    // the very end; holes read as zeros everywhere else.
    const uint64_t offsets[] = {0,           64 * MiB - 7,    GiB + 3,         2 * GiB - 5,
                                4 * GiB - 9, 4 * GiB + 12345, size - 4096 - 1, size - 1};
    std::string file = Path("large.bin");
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(0, ftruncate(fd, off_t(size)));
    std::string data = Pattern(4096);
    for (uint64_t offset : offsets) {
        size_t length = size_t(std::min<uint64_t>(data.size(), size - offset));
        ASSERT_EQ(ssize_t(length), pwrite(fd, data.data(), length, off_t(offset)));
    }
    close(fd);

    auto start = std::chrono::steady_clock::now();
    struct rusage usage = {};
    int status = RunDetached(Start({"/", file}), Path("log"), std::chrono::minutes(30), &usage);
    auto signedAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(ExitedWithZero(status)) << Describe(status) << "\n" << ReadAll(Path("log"));
    std::string expected = Md5sum(file);
    auto checkedAt = std::chrono::steady_clock::now();

    ASSERT_EQ(32u, expected.size());
    EXPECT_EQ(expected, ReadAll(file + ".MD5.txt"));
    printf("5 GiB sparse file: orvik / FILE %.2f s, peak RSS %ld KiB; md5sum %.2f s\n",
           Seconds(signedAt - start), usage.ru_maxrss, Seconds(checkedAt - signedAt));
}

} // namespace

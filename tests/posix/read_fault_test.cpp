// A file that loses its pages while the program digests it: the error box
// with the system's text for a failed read, no signature, no crash, exit 0.

#include <filesystem>
#include <sys/wait.h>

#include "fixture.h"

namespace {

const char ErrorButtons[] = "<[O]K>   (Enter: OK)";

using ReadFaultTest = ProgramTest;

TEST_F(ReadFaultTest, FileTruncatedUnderItsMappingIsAReadError)
{
    // Several pages, cut to fewer: the first pages digest, then a fault.
    const size_t length = 1 << 20;
    const size_t kept = 3 * 4096 + 100;
    std::string file = Path("shrinking.bin");
    for (std::vector<std::string> arguments :
         {std::vector<std::string>{"/", file}, std::vector<std::string>{file}}) {
        SCOPED_TRACE(arguments.size() == 2 ? "save without asking" : "ask");
        WriteAll(file, Pattern(length));
        std::filesystem::remove(file + ".MD5.txt");
        Launch launch =
            StartInterfered(arguments, {"ORVIK_TRUNCATE_FILE=" + file,
                                        "ORVIK_TRUNCATE_LENGTH=" + std::to_string(kept)});
        TerminalSession session(launch);
        ASSERT_TRUE(session.WaitFor(ErrorButtons)) << session.ScreenText();
        session.Type("\r");
        int status = session.WaitForExit();

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        // strerror(EIO) in the C locale.
        EXPECT_EQ(BoxLines("Input/output error", ErrorButtons), session.Screen());
        EXPECT_FALSE(Exists(file + ".MD5.txt"));
        // The fault was the one made here.
        EXPECT_EQ(kept, std::filesystem::file_size(file));
    }
}

} // namespace

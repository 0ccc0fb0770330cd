// The Linux program's own options: --help and --version answer on standard
// output without a box, and "--" makes a file of such a name signable.

#include <filesystem>
#include <sstream>
#include <sys/wait.h>

#include "fixture.h"

namespace {

// The information text's lines (it ends them with CR LF).
std::vector<std::string> InformationLines()
{
    std::istringstream in(ReadAll(Paths.infoText));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

TEST_F(ProgramTest, HelpAndVersionAnswerWithoutABox)
{
    std::string signedHelp = Md5Hex("help me");
    WriteAll(Path("--help"), "help me");
    WriteAll(Path("--version"), "help me");
    InstallFake("zenity");
    InstallFake("xdg-open");
    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        std::string output;      // expected on standard output; "usage": see below
        std::string saved;       // the signature file expected; empty: none
        bool boxOnStandardError; // else nothing there
    };
    const Case cases[] = {
        {"--help", {"--help"}, "usage", "", false},
        {"--version", {"--version"}, "Orvik 1.01\n", "", false},
        {"-- before --help signs it", {"--", "/", "--help"}, "", "--help.MD5.txt", false},
        {"after / a name is a name", {"/", "--version"}, "", "--version.MD5.txt", false},
        {"-- before --help asks about it", {"--", "--help"}, "", "", true},
        {"-- alone is no name", {"--"}, "", "", true},
    };
    std::vector<std::string> information = InformationLines();
    ASSERT_GT(information.size(), 6u);
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(Path("--help.MD5.txt"));
        std::filesystem::remove(Path("--version.MD5.txt"));
        // No terminal, and no display: a box would go to standard error.
        Launch launch = Start(test.arguments);
        launch.directory = scratch;
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));

        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        std::string output = ReadAll(Path("output"));
        if (test.output == "usage") {
            // The usage paragraph of the information box, word for word.
            for (int line = 3; line <= 5; line++)
                EXPECT_NE(std::string::npos, output.find(information[line] + "\n"))
                    << information[line] << "\n"
                    << output;
            EXPECT_EQ(0u, output.find("Usage: orvik")) << output;
        } else {
            EXPECT_EQ(test.output, output);
        }
        std::string errors = ReadAll(Path("errors"));
        if (test.boxOnStandardError)
            EXPECT_EQ(0u, errors.find("Orvik: ")) << errors;
        else
            EXPECT_EQ("", errors);
        for (const char *name : {"--help.MD5.txt", "--version.MD5.txt"}) {
            if (test.saved == name)
                EXPECT_EQ(signedHelp, ReadAll(Path(name)));
            else
                EXPECT_FALSE(Exists(Path(name))) << name;
        }
        EXPECT_FALSE(Ran("zenity"));
        EXPECT_FALSE(Ran("xdg-open"));
    }
}

} // namespace

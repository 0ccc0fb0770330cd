// The Linux program's own options, in the first word only: -h, --help and
// --version answer on standard output without a box; any other word that
// begins with "-" is refused with a hint; after "--" or "/" every word is
// the name.

#include <filesystem>
#include <sys/wait.h>

#include "fixture.h"
#include "settings.h"

namespace {

TEST_F(ProgramTest, OptionsInTheFirstWordOnly)
{
    std::string signedHelp = Md5Hex("help me");
    WriteAll(Path("--help"), "help me");
    WriteAll(Path("--version"), "help me");
    InstallFake("zenity");
    InstallFake("xdg-open");
    enum class Errors { None, Box, Refusal };
    struct Case {
        const char *label;
        std::vector<std::string> arguments;
        std::string output; // expected on standard output; "usage": see below
        std::string saved;  // the signature file expected; empty: none
        Errors errors;      // what standard error holds
    };
    const Case cases[] = {
        {"-h", {"-h"}, "usage", "", Errors::None},
        {"--help", {"--help"}, "usage", "", Errors::None},
        {"--version", {"--version"}, "Orvik " ORVIK_VERSION "\n", "", Errors::None},
        {"a slip is refused", {"--hepl"}, "", "", Errors::Refusal},
        {"so is an unknown letter", {"-x", "--help"}, "", "", Errors::Refusal},
        {"after / a name is a name", {"/", "--version"}, "", "--version.MD5.txt", Errors::None},
        {"-- before --help asks about it", {"--", "--help"}, "", "", Errors::Box},
        // The name is "/ --help", which is no file: an error box, no saving.
        {"after -- a / is part of the name", {"--", "/", "--help"}, "", "", Errors::Box},
        {"-- alone is no name", {"--"}, "", "", Errors::Box},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.label);
        std::filesystem::remove(Path("--help.MD5.txt"));
        std::filesystem::remove(Path("--version.MD5.txt"));
        // No terminal, and no display: a box would go to standard error.
        Launch launch = Start(test.arguments);
        launch.directory = scratch;
        launch.errorLog = Path("errors");
        int status = RunDetached(launch, Path("output"));

        std::string output = ReadAll(Path("output"));
        std::string errors = ReadAll(Path("errors"));
        if (test.output == "usage") {
            // The Linux program's own usage, not the Windows program's
            // drag-and-drop.
            EXPECT_EQ(0u, output.find("Usage: orvik [--] FILE")) << output;
            for (const char *line : {"orvik / FILE", "-h, --help", "--version", "orvik -- FILE"})
                EXPECT_NE(std::string::npos, output.find(line)) << line << "\n" << output;
            EXPECT_EQ(std::string::npos, output.find("drag")) << output;
        } else {
            EXPECT_EQ(test.output, output);
        }
        if (test.errors == Errors::Refusal) {
            const std::string &word = test.arguments[0];
            std::string refusal = "orvik: unknown option '" + word + "'\nUsage: orvik [--] FILE";
            EXPECT_EQ(0u, errors.find(refusal)) << errors;
            EXPECT_NE(std::string::npos,
                      errors.find("\nTo sign a file of that name: orvik -- " + word + "\n"))
                << errors;
        }
        // A refused option too: every run ends with 0.
        EXPECT_TRUE(ExitedWithZero(status)) << Describe(status);
        if (test.errors != Errors::Refusal) {
            if (test.errors == Errors::Box)
                EXPECT_EQ(0u, errors.find("Orvik: ")) << errors;
            else
                EXPECT_EQ("", errors);
        }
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

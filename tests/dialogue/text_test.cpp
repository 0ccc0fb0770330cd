// Breaking a long path over the lines of a box: where each line ends, that
// nothing is lost or split, and that the caller's buffer bounds it all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/text.h"
#include "tests/platform/fake_platform.h"

namespace {

// The line width in average characters; calls multiply it by AverageWidth.
constexpr unsigned Line = 120;

// Keeps the piece after the last newline even when it is empty, so a trailing newline from
// AppendPath would show as an extra empty line.
std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    for (size_t from = 0;;) {
        size_t at = text.find('\n', from);
        lines.push_back(text.substr(from, at - from));
        if (at == std::string::npos)
            return lines;
        from = at + 1;
    }
}

// A path, the width already used on the first line, and the lines expected for a given code page.
// Code page 1252 is the single-byte default.
struct PathCase {
    const char *label;
    std::string path;
    unsigned column; // average characters already on the first line
    std::vector<std::string> lines;
    UINT codePage = 1252;
};

const std::string A70(70, 'a'), B60(60, 'b');
// Shift JIS (code page 932): "so" (0x83 0x5C), whose trail byte is a
// backslash, and "a" in hiragana (0x82 0xA0).
const std::string So = "\x83\x5C", Hiragana = "\x82\xA0";

const PathCase PathCases[] = {
    {"a path that fits on one line is appended as it is",
     "c:\\" + std::string(50, 'a') + "\\" + std::string(66, 'b'),
     0,
     {"c:\\" + std::string(50, 'a') + "\\" + std::string(66, 'b')}},
    {"a longer one breaks after its last separator that fits",
     "c:\\users\\" + A70 + "\\" + B60 + "\\report.pdf",
     0,
     {"c:\\users\\" + A70 + "\\", B60 + "\\report.pdf"}},
    {"forward slashes are separators too",
     "home/" + std::string(100, 'x') + "/" + B60,
     0,
     {"home/" + std::string(100, 'x') + "/", B60}},
    {"a component longer than a line is cut at the line's end",
     "c:\\" + std::string(200, 'c'),
     0,
     {"c:\\" + std::string(117, 'c'), std::string(83, 'c')}},
    {"a separator in a line's first half only does not break it",
     "c:\\data\\" + std::string(150, 'c'),
     0,
     {"c:\\data\\" + std::string(112, 'c'), std::string(38, 'c')}},
    {"a cut never splits a UTF-8 character",
     "c:\\" + std::string(116, 'c') + "\xC3\xA9" + std::string(20, 'c'),
     0,
     {"c:\\" + std::string(116, 'c'), "\xC3\xA9" + std::string(20, 'c')},
     CP_UTF8},
    {"every line of a long path ends after a separator",
     "c:\\" + A70 + "\\" + A70 + "\\" + A70 + "\\" + A70 + "\\" + B60,
     0,
     {"c:\\" + A70 + "\\", A70 + "\\", A70 + "\\", A70 + "\\", B60}},
    {"what the first line already holds counts",
     std::string(116, 'd') + "\\" + B60,
     3,
     {std::string(116, 'd') + "\\", B60}},
    {"what the first line already holds can push a separator past it",
     std::string(117, 'd') + "\\" + B60,
     3,
     {std::string(117, 'd'), "\\" + B60}},
    {"the widest letters count double",
     std::string(70, 'W') + std::string(70, 'm'),
     0,
     {std::string(60, 'W'), std::string(10, 'W') + std::string(50, 'm'), std::string(20, 'm')}},
    {"capitals count half as much again",
     std::string(100, 'D') + "\\" + B60,
     0,
     {std::string(80, 'D'), std::string(20, 'D') + "\\" + B60}},
    {"a cut never splits a double-byte character",
     std::string(119, 'c') + Hiragana + std::string(20, 'c'),
     0,
     {std::string(119, 'c'), Hiragana + std::string(20, 'c')},
     932},
    {"a backslash that ends a double-byte character is no separator",
     "c:\\" + std::string(60, 'c') + So + std::string(80, 'c'),
     0,
     {"c:\\" + std::string(60, 'c') + So + std::string(55, 'c'), std::string(25, 'c')},
     932},
    {"a lead byte without its trail at the end stands alone",
     std::string(120, 'c') + "\x83",
     0,
     {std::string(120, 'c'), "\x83"},
     932},
};

void PrintTo(const PathCase &item, std::ostream *out) { *out << item.label; }

class AppendPathLines : public ::testing::TestWithParam<PathCase> {};

TEST_P(AppendPathLines, EndWhereTheyShould)
{
    const PathCase &item = GetParam();
    ResetFake();
    // Sets the code page the fake reports, which decides what counts as a lead byte.
    Script.codePage = item.codePage;
    char buffer[600];
    unsigned used = 0;
    AppendText(buffer, sizeof buffer, &used, "[");
    AppendPath(buffer, sizeof buffer, &used, item.path.c_str(), Line * AverageWidth,
               item.column * AverageWidth);
    // used must equal the terminated string's length, so it counts every byte written and no more.
    ASSERT_EQ(used, std::string(buffer).size());
    std::string text(buffer + 1);
    EXPECT_EQ(Lines(text), item.lines);
}

INSTANTIATE_TEST_SUITE_P(Cases, AppendPathLines, ::testing::ValuesIn(PathCases),
                         [](const auto &row) { return "case" + std::to_string(row.index); });

TEST(AppendPath, StopsAtTheEndOfTheBuffer)
{
    // The buffer is filled no further than its size and stays terminated;
    // what it holds is the start of the whole text.
    ResetFake();
    // A path that breaks over three lines; the first is "c:\" + 70 + "\", 74 characters, so sizes
    // 74 to 76 cut around its newline.
    std::string path = "c:\\" + A70 + "\\" + A70 + "\\" + A70;
    char whole[600] = "";
    unsigned wholeUsed = 0;
    AppendPath(whole, sizeof whole, &wholeUsed, path.c_str(), Line * AverageWidth, 0);
    ASSERT_EQ(Lines(whole).size(), 3u);
    for (unsigned size : {1u, 10u, 74u, 75u, 76u, 100u, 200u}) {
        // Eight '#' guard bytes past the stated size reveal any write beyond it.
        std::string buffer(size + 8, '#');
        // Starts as an empty string, as AppendPath expects text already terminated.
        buffer[0] = 0;
        unsigned used = 0;
        AppendPath(buffer.data(), size, &used, path.c_str(), Line * AverageWidth, 0);
        // used stays below size, leaving room for the terminator even when size is 1.
        EXPECT_LT(used, size);
        EXPECT_EQ(buffer[used], '\0') << size;
        EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << size;
        // A short buffer holds a prefix of the full result, not a different breaking of the path.
        EXPECT_EQ(std::string(whole).substr(0, used), buffer.c_str()) << size;
    }
}

} // namespace

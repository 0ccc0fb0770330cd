// Breaking a long path over the lines of a box: where each line ends, that
// nothing is lost or split, and that the caller's buffer bounds it all.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/text.h"

namespace {

constexpr unsigned Line = 120;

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

struct PathCase {
    const char *label;
    std::string path;
    unsigned column; // characters already on the first line
    std::vector<std::string> lines;
};

const std::string A70(70, 'a'), B60(60, 'b');

const PathCase PathCases[] = {
    {"a path that fits on one line is appended as it is",
     "C:\\" + std::string(50, 'a') + "\\" + std::string(66, 'b'),
     0,
     {"C:\\" + std::string(50, 'a') + "\\" + std::string(66, 'b')}},
    {"a longer one breaks after its last separator that fits",
     "C:\\Users\\" + A70 + "\\" + B60 + "\\report.pdf",
     0,
     {"C:\\Users\\" + A70 + "\\", B60 + "\\report.pdf"}},
    {"forward slashes are separators too",
     "home/" + std::string(100, 'x') + "/" + B60,
     0,
     {"home/" + std::string(100, 'x') + "/", B60}},
    {"a component longer than a line is cut at the line's end",
     "C:\\" + std::string(200, 'c'),
     0,
     {"C:\\" + std::string(117, 'c'), std::string(83, 'c')}},
    {"a separator in a line's first half only does not break it",
     "C:\\data\\" + std::string(150, 'c'),
     0,
     {"C:\\data\\" + std::string(112, 'c'), std::string(38, 'c')}},
    {"a cut never splits a UTF-8 character",
     "C:\\" + std::string(116, 'c') + "\xC3\xA9" + std::string(20, 'c'),
     0,
     {"C:\\" + std::string(116, 'c'), "\xC3\xA9" + std::string(20, 'c')}},
    {"every line of a long path ends after a separator",
     "C:\\" + A70 + "\\" + A70 + "\\" + A70 + "\\" + A70 + "\\" + B60,
     0,
     {"C:\\" + A70 + "\\", A70 + "\\", A70 + "\\", A70 + "\\", B60}},
    {"what the first line already holds counts",
     std::string(116, 'd') + "\\" + B60,
     3,
     {std::string(116, 'd') + "\\", B60}},
    {"what the first line already holds can push a separator past it",
     std::string(117, 'd') + "\\" + B60,
     3,
     {std::string(117, 'd'), "\\" + B60}},
};

void PrintTo(const PathCase &item, std::ostream *out) { *out << item.label; }

class AppendPathLines : public ::testing::TestWithParam<PathCase> {};

TEST_P(AppendPathLines, EndWhereTheyShould)
{
    const PathCase &item = GetParam();
    char buffer[600];
    unsigned used = 0;
    AppendText(buffer, sizeof buffer, &used, "[");
    AppendPath(buffer, sizeof buffer, &used, item.path.c_str(), Line, item.column);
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
    std::string path = "C:\\" + A70 + "\\" + A70 + "\\" + A70;
    char whole[600] = "";
    unsigned wholeUsed = 0;
    AppendPath(whole, sizeof whole, &wholeUsed, path.c_str(), Line, 0);
    ASSERT_EQ(Lines(whole).size(), 3u);
    for (unsigned size : {1u, 10u, 74u, 75u, 76u, 100u, 200u}) {
        std::string buffer(size + 8, '#');
        buffer[0] = 0;
        unsigned used = 0;
        AppendPath(buffer.data(), size, &used, path.c_str(), Line, 0);
        EXPECT_LT(used, size);
        EXPECT_EQ(buffer[used], '\0') << size;
        EXPECT_EQ(buffer.substr(size), std::string(8, '#')) << size;
        EXPECT_EQ(std::string(whole).substr(0, used), buffer.c_str()) << size;
    }
}

} // namespace

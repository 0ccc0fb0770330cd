// The saved signature read back beside a file: which files count, what of
// them is read, and the paragraph and icon it gives the result box.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogue/saved_signature.h"
#include "dialogue/text.h"
#include "tests/platform/fake_platform.h"

namespace {

// The digest passed to AppendSavedCheck in every case; a saved file holding exactly these digits
// is reported as a match.
const char Digits[] = "900150983cd24fb0d6963f7d28e17f72";
// The same digits in capitals; the cases expect the comparison to ignore letter case.
const char Upper[] = "900150983CD24FB0D6963F7D28E17F72";
// Valid hexadecimal that differs from Digits, so a saved file holding it gives the warning
// paragraph.
const char Other[] = "0123456789abcdef0123456789abcdef";
// The paragraph names the saved file without its folder: "d/" never appears, though every saved
// file lies in "d".
const char Matches[] = "Matches the saved signature in a.zip.MD5.txt.\n\n";
const char MatchesMd5[] = "Matches the saved signature in a.zip.md5.\n\n";
// On a mismatch the saved digits, not the computed ones, follow the colon on a line of their own.
const std::string Differs =
    "Does NOT match the saved signature in a.zip.MD5.txt:\n" + std::string(Other) + "\n\n";

using SavedFile = FakeScript::SavedFile;

// One row: the files the fake platform shows, the paragraph expected after the existing text, and
// whether the icon is a warning rather than information.
struct Case {
    const char *label;
    std::vector<SavedFile> files; // beside d/a.zip
    std::string paragraph;        // empty: no saved signature
    bool warning;
};

// A saved file named by appending the suffix to "d/a.zip"; its other SavedFile fields keep their
// defaults.
SavedFile Saved(const std::string &suffix, const std::string &bytes)
{
    return {"d/a.zip" + suffix, bytes};
}

// Always the ".MD5.txt" name, with the attributes GetFileAttributesA reports, the type GetFileType
// reports once open, and an error for the open itself.
SavedFile Unusual(const std::string &bytes, DWORD attributes, DWORD fileType, DWORD openError)
{
    return {"d/a.zip.MD5.txt", bytes, attributes, fileType, openError};
}

// The rows show the lookup: ".MD5.txt" first, then ".md5" only if the first holds no usable
// signature. A usable one is an optional complete UTF-8 byte-order mark, exactly 32 hex digits,
// then the end or whitespace. Anything else, including anything that is not a plain readable disk
// file, adds nothing.
const Case Cases[] = {
    {"no saved file", {}, "", false},
    {"the same digits", {Saved(".MD5.txt", Digits)}, Matches, false},
    {"the same digits in capitals", {Saved(".MD5.txt", Upper)}, Matches, false},
    {"after a byte-order mark",
     {Saved(".MD5.txt", "\xEF\xBB\xBF" + std::string(Digits))},
     Matches,
     false},
    {"a line of md5sum's binary form",
     {Saved(".MD5.txt", Digits + std::string(" *a.zip\n"))},
     Matches,
     false},
    {"a line of md5sum's text form",
     {Saved(".MD5.txt", Digits + std::string("  a.zip\r\n"))},
     Matches,
     false},
    {"followed by a tab", {Saved(".MD5.txt", Digits + std::string("\ta.zip"))}, Matches, false},
    {"other digits", {Saved(".MD5.txt", Other)}, Differs, true},
    {"other digits in capitals",
     {Saved(".MD5.txt", "0123456789ABCDEF0123456789ABCDEF\n")},
     Differs,
     true},
    {"NAME.md5 only", {Saved(".md5", Digits + std::string("  a.zip\n"))}, MatchesMd5, false},
    {"NAME.MD5.txt wins over NAME.md5",
     {Saved(".MD5.txt", Other), Saved(".md5", Digits)},
     Differs,
     true},
    {"NAME.md5 where NAME.MD5.txt holds none",
     {Saved(".MD5.txt", "not a signature"), Saved(".md5", Digits)},
     MatchesMd5,
     false},
    {"not hexadecimal", {Saved(".MD5.txt", "900150983cd24fb0d6963f7d28e17g72")}, "", false},
    {"empty", {Saved(".MD5.txt", "")}, "", false},
    {"31 digits", {Saved(".MD5.txt", std::string(Digits, 31))}, "", false},
    {"33 digits", {Saved(".MD5.txt", Digits + std::string("0"))}, "", false},
    {"a name glued to the digits", {Saved(".MD5.txt", Digits + std::string("a.zip"))}, "", false},
    {"a byte-order mark cut short",
     {Saved(".MD5.txt", "\xEF\xBB" + std::string(Digits))},
     "",
     false},
    {"a directory", {Unusual(Digits, FILE_ATTRIBUTE_DIRECTORY, FILE_TYPE_DISK, 0)}, "", false},
    {"a device or FIFO by its attributes",
     {Unusual(Digits, FILE_ATTRIBUTE_DEVICE, FILE_TYPE_PIPE, 0)},
     "",
     false},
    {"a pipe once open", {Unusual(Digits, FILE_ATTRIBUTE_NORMAL, FILE_TYPE_PIPE, 0)}, "", false},
    {"unreadable", {Unusual(Digits, FILE_ATTRIBUTE_NORMAL, FILE_TYPE_DISK, 5)}, "", false},
};

// Lets gtest show a failing row by its label instead of dumping its fields.
void PrintTo(const Case &test, std::ostream *out) { *out << test.label; }

class SavedCheck : public ::testing::TestWithParam<Case> {};

TEST_P(SavedCheck, AddsItsParagraphAndIcon)
{
    const Case &test = GetParam();
    // Clears the fake's call log and script, so Calls holds only this case's calls.
    ResetFake();
    Script.savedFiles = test.files;
    // The text already holds a paragraph, so the check must append after it and count on from the
    // 8 bytes in use.
    char text[200] = "before\n\n";
    unsigned used = 8;
    unsigned icon = AppendSavedCheck(text, sizeof text, &used, "d/a.zip", Digits, 120);
    // With no saved signature the text is unchanged, used stays 8 and the icon is information.
    EXPECT_EQ(std::string(text), "before\n\n" + test.paragraph);
    EXPECT_EQ(used, 8 + test.paragraph.size());
    EXPECT_EQ(icon, test.warning ? MB_ICONWARNING : MB_ICONINFORMATION);

    // Nothing is opened that is not a file, nothing is read but the first
    // 36 bytes of a disk file, and what is opened is closed.
    int opened = 0, closed = 0;
    // Calls records each platform call in order, as the function name followed by its arguments.
    for (size_t i = 0; i < Calls.size(); i++) {
        const std::string &call = Calls[i];
        // Only a name whose attributes say it is a file is opened, shared
        // with everyone, for reading.
        if (call.rfind("CreateFileA ", 0) == 0) {
            // An open must directly follow the attribute query for the same name. The sizeof of
            // "GetFileAttributesA" counts its terminator, which skips the space after the function
            // name.
            ASSERT_GT(i, 0u);
            std::string name = Calls[i - 1].substr(sizeof "GetFileAttributesA");
            // The arguments are GENERIC_READ, share flags 7 (read, write and delete),
            // OPEN_EXISTING and no attributes.
            EXPECT_EQ(call, "CreateFileA " + name + " 80000000 7 3 0");
            // A directory or device must be rejected by its attributes before any open.
            for (const SavedFile &file : test.files)
                EXPECT_FALSE(file.name == name && file.attributes != FILE_ATTRIBUTE_NORMAL) << call;
        }
        // A read asks for 36 bytes, 3 for a byte-order mark, 32 digits and 1 separator, and only
        // right after GetFileType. The "pipe once open" case therefore opens a file but never
        // reads it.
        if (call == "ReadFile saved 36")
            EXPECT_EQ(Calls[i - 1], "GetFileType saved");
        else
            EXPECT_EQ(call.rfind("ReadFile", 0), std::string::npos) << call;
        // Each successful open is followed by one GetFileType, so that call counts the handles
        // that must be closed.
        opened += call == "GetFileType saved";
        closed += call == "CloseHandle saved";
    }
    EXPECT_EQ(opened, closed);
}

// Test names allow only letters, digits and underscores, so every other character of the label
// becomes '_'.
INSTANTIATE_TEST_SUITE_P(Files, SavedCheck, ::testing::ValuesIn(Cases), [](const auto &test) {
    std::string name;
    for (const char *p = test.param.label; *p; p++)
        name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
});

TEST(SavedCheckNames, NoPathPastTheSystemsLimitIsLookedFor)
{
    // With ".md5" the name just fits; with ".MD5.txt" it would not.
    std::string name(MAX_PATH - 1 - 4, 'n');
    // No saved files are scripted, so any lookup finds nothing.
    ResetFake();
    char text[40] = "";
    unsigned used = 0;
    // The name plus ".md5" is MAX_PATH - 1 characters and fits with its terminator. With
    // ".MD5.txt" it would be 4 characters too long, so that lookup is skipped instead of
    // truncated.
    EXPECT_EQ(AppendSavedCheck(text, sizeof text, &used, name.c_str(), Digits, 120),
              MB_ICONINFORMATION);
    EXPECT_EQ(Calls, std::vector<std::string>{"GetFileAttributesA " + name + ".md5"});
    // Nothing is found, so nothing is appended.
    EXPECT_EQ(used, 0u);
}

TEST(SavedCheckNames, LongSavedNameIsShownWithoutItsFolderInLinesOfTheBox)
{
    // Letters of the widest kind, on lines as wide as 50 average ones.
    constexpr unsigned Line = 50 * AverageWidth;
    // 150 of the widest letter make a base name wider than the 50-average-character line, so it
    // must be broken.
    std::string base(150, 'W');
    ResetFake();
    // The saved file sits in a folder that must not be shown.
    Script.savedFiles = {{"C:\\Data\\" + base + ".MD5.txt", Other}};
    char text[400] = "";
    unsigned used = 0;
    EXPECT_EQ(
        AppendSavedCheck(text, sizeof text, &used, ("C:\\Data\\" + base).c_str(), Digits, Line),
        MB_ICONWARNING);
    std::string shown = text;
    std::vector<std::string> lines;
    // Splits at each newline; the empty text after the final "\n\n" is not kept as a line.
    for (size_t from = 0, at; (at = shown.find('\n', from)) != std::string::npos; from = at + 1)
        lines.push_back(shown.substr(from, at - from));
    std::string joined;
    for (const std::string &line : lines) {
        // No line may exceed the box width.
        EXPECT_LE(TextWidth(line.c_str()), Line) << line;
        joined += line;
    }
    // Joined without their newlines, the lines must give the paragraph exactly, so breaking adds
    // only newlines and drops no characters.
    EXPECT_EQ(joined, "Does NOT match the saved signature in " + base + ".MD5.txt:" + Other);
    // The last 36 bytes are ':' and '\n' (2), the 32 digits and "\n\n" (2), so the digits start a
    // line of their own.
    EXPECT_EQ(shown.substr(shown.size() - 36), ":\n" + std::string(Other) + "\n\n");
}

TEST(SavedCheckNames, FolderEndsOnlyAtARealSeparatorInADoubleByteCodePage)
{
    // In code page 932 the second byte of "so" (0x83 0x5C) reads as a
    // backslash; the folder ends at the one before it.
    std::string name = "C:\\d\\\x83\x5C"
                       "b.zip";
    ResetFake();
    // Makes the fake treat 0x83 as a lead byte, so the 0x5C after it belongs to the character.
    Script.codePage = 932;
    Script.savedFiles = {{name + ".md5", Digits}};
    char text[200] = "";
    unsigned used = 0;
    // A line of 120 average characters is wide enough for the whole paragraph.
    AppendSavedCheck(text, sizeof text, &used, name.c_str(), Digits, 120 * AverageWidth);
    // Only "C:\d\" is dropped; the 0x5C inside the character is not taken for the folder's end.
    EXPECT_EQ(std::string(text), "Matches the saved signature in \x83\x5C"
                                 "b.zip.md5.\n\n");
}

} // namespace

#pragma once
// The calls the recording platform logs for each step of a run, as the
// tests of run control and of the result box expect them.

#include <cstdio>
#include <string>
#include <vector>

using Trace = std::vector<std::string>;

inline Trace operator+(Trace a, const Trace &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The signature of "abc", the fake's three-byte file, and of nothing.
inline const char Abc[] = "900150983cd24fb0d6963f7d28e17f72";
inline const char Empty[] = "d41d8cd98f00b204e9800998ecf8427e";
inline const char Question[] = "Copy to clipboard and do not save?\n"
                               "Click  [ Yes ]  to copy or  [ No ]  to save...";

// The look for a signature saved beside the file, where none is, and the box.
inline Trace ResultBox(const std::string &shownName, const std::string &digits)
{
    return {"GetFileAttributesA " + shownName + ".MD5.txt",
            "GetFileAttributesA " + shownName + ".md5",
            "MessageBoxA 40043 Orvik\nMD5 signature for:\n" + shownName + "\n\n" + digits + "\n\n" +
                Question};
}

inline Trace Copy(const std::string &digits)
{
    return {"OpenClipboard", "GlobalAlloc 42 33", "GlobalLock",
            "GlobalUnlock",  "EmptyClipboard",    "SetClipboardData 1 " + digits,
            "CloseClipboard"};
}

// The temporary file beside the signature file: the fake's process id is
// 0x12345678.
inline std::string Temporary(const std::string &directory, unsigned number = 0x345678)
{
    char digits[8];
    snprintf(digits, sizeof digits, "%06x", number);
    return directory + ".~" + digits;
}

inline Trace CreateTemporary(const std::string &directory)
{
    return {"GetCurrentProcessId", "CreateFileA " + Temporary(directory) + " 40000000 0 1 0"};
}

inline Trace WriteTemporary(const std::string &digits)
{
    return {"WriteFile signature " + digits, "FlushFileBuffers signature", "CloseHandle signature"};
}

// Written whole under a temporary name, then moved into the place of a
// signature file that is not there yet.
inline Trace Save(const std::string &name, const std::string &digits,
                  const std::string &directory = "")
{
    std::string signature = name + ".MD5.txt";
    return Trace{"ResolvePath " + signature} + CreateTemporary(directory) + WriteTemporary(digits) +
           Trace{"GetFileAttributesA " + signature,
                 "MoveFileExA " + Temporary(directory) + " " + signature + " 0"};
}

inline Trace Report(const std::string &code)
{
    return {"GetLastError " + code, "FormatMessageA 1300 " + code + " 400 0",
            "MessageBoxA 40030 Orvik\nSystem text.\r\n", "LocalFree text"};
}

inline Trace Report(unsigned long code) { return Report(std::to_string(code)); }

// The first call of calls that begins with prefix, or an empty text.
inline std::string FindCall(const Trace &calls, const std::string &prefix)
{
    for (const std::string &call : calls) {
        if (call.rfind(prefix, 0) == 0)
            return call;
    }
    return "";
}

// The calls after the first that begins with prefix; all of them when none
// does.
inline Trace CallsAfter(const Trace &calls, const std::string &prefix)
{
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i].rfind(prefix, 0) == 0)
            return Trace(calls.begin() + long(i) + 1, calls.end());
    }
    return calls;
}

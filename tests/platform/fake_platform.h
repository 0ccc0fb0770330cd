#pragma once
// A recording stand-in for the platform: every call the program makes is
// written to Calls as one line, and its results come from Script.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct FakeScript {
    // The file to sign.
    DWORD openError = NO_ERROR; // nonzero: CreateFileA of it fails so
    uint64_t size = 3;          // its bytes are "abc" or, when larger, zeros
    DWORD fileType = FILE_TYPE_DISK;
    DWORD sizeError = NO_ERROR;
    DWORD viewError = NO_ERROR;
    int viewFailsAt = -1; // which view fails, counted from 0
    bool readFaults = false;
    bool skipReads = false; // the views are mapped but not digested
    bool holdsData = false; // a first read finds a byte, whatever the size
    bool changes = false;   // its size is one less when asked a second time
    bool timeMoves = false; // its time of last write moves between two asks

    // Answers of the boxes, in order; 0 once they run out.
    std::vector<int> answers;

    // The signature file, written under a temporary name and moved.
    int temporariesTaken = 0; // so many temporary names exist already
    DWORD createError = NO_ERROR;
    DWORD writeError = NO_ERROR;
    DWORD flushError = NO_ERROR;
    DWORD moveError = NO_ERROR;                          // MoveFileExA or ReplaceFileA fails so
    DWORD signatureAttributes = INVALID_FILE_ATTRIBUTES; // of an old one; none
    bool pathTooLong = false;                            // ResolvePath says no
    DWORD writeRefused = NO_ERROR;                       // MayWrite says no, with this error

    // Files beside the signed one that may hold a signature saved earlier;
    // any other name does not exist.
    struct SavedFile {
        std::string name;
        std::string bytes;
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        DWORD fileType = FILE_TYPE_DISK;
        DWORD openError = NO_ERROR;
    };
    std::vector<SavedFile> savedFiles;

    bool noErrorText = false; // FormatMessageA has no text for the code
    bool allocFails = false;
    bool lockFails = false;
    bool clipboardRefuses = false; // SetClipboardData fails
    int clipboardBusy = 0;         // so many OpenClipboard calls fail
    bool missingInfoText = false;
    std::string infoText = "Info \xA9 text ";
    UINT codePage = 1252;
};

extern FakeScript Script;
extern std::vector<std::string> Calls;

// Puts the fake back to a fresh process: no calls, default script, empty
// SignatureText.
void ResetFake();

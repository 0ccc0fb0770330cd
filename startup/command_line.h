#pragma once
// The raw command line, turned into what the user asked for. Pure string work
// on the process's own writable copy of the line.

enum class RunKind { Information, Sign };

struct RunRequest {
    RunKind kind;
    char *fileName; // for Sign: points into the command line; may be empty
    int askUser;    // for Sign: 1 to show the result and ask, 0 to save at once
};

// Returns the text after the program's own name and the blanks that follow
// it; points at the terminator when nothing follows.
char *SkipProgramName(char *raw);

// Interprets the argument text; may write one terminator into it, in place
// of a closing quote.
RunRequest InterpretArgument(char *argument);

// Any line the process may be started with: the interpretation stays inside
// the line, writes nothing but one terminator and never reads past the end.

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "startup/command_line.h"

namespace {

bool IsBlank(char c) { return c >= 1 && c <= 32; }

void Check(bool condition)
{
    if (!condition)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The line ends at its first NUL, as the platform hands it over; a buffer
    // of exactly that size lets AddressSanitizer see any access beyond it.
    size_t length = strnlen(reinterpret_cast<const char *>(data), size);
    char *line = static_cast<char *>(malloc(length + 1));
    memcpy(line, data, length);
    line[length] = 0;
    char *end = line + length;

    char *argument = SkipProgramName(line);
    Check(argument >= line && argument <= end);
    Check(*argument == 0 || !IsBlank(*argument));

    RunRequest request = InterpretArgument(argument);
    if (argument == end) {
        Check(request.kind == RunKind::Information);
    } else {
        Check(request.kind == RunKind::Sign);
        Check(request.fileName >= argument && request.fileName <= end);
        Check(request.askUser == 0 || request.askUser == 1);
        Check(strlen(request.fileName) <= size_t(end - request.fileName));
    }

    // At most one byte changed, and only to a terminator, and only within
    // the argument.
    unsigned changed = 0;
    for (size_t i = 0; i < length; i++) {
        if (line[i] != char(data[i])) {
            changed++;
            Check(line[i] == 0 && line + i >= argument);
        }
    }
    Check(changed <= 1);

    free(line);
    return 0;
}

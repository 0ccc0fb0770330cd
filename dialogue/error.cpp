#include "dialogue/box.h"
#include "dialogue/dialogue.h"
#include "dialogue/text.h"
#include "platform/platform.h"

namespace {
// LANG_NEUTRAL with SUBLANG_DEFAULT: the user's own language.
constexpr DWORD UserLanguage = 0x0400;
} // namespace

void ReportLastError()
{
    DWORD code = GetLastError();
    char *message = nullptr;
    DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM,
        nullptr, code, UserLanguage, reinterpret_cast<LPSTR>(&message), 0, nullptr);
    if (length == 0 || message == nullptr) {
        // The system has no text for this code: say at least which it was,
        // and free nothing, as nothing was given.
        // "Error " 6 + 10 digits + " (no description)." 18 + terminator.
        char text[40];
        char number[11];
        unsigned used = 0;
        FormatDecimal(number, code);
        AppendText(text, sizeof text, &used, "Error ");
        AppendText(text, sizeof text, &used, number);
        AppendText(text, sizeof text, &used, " (no description).");
        ShowBox(text, MB_ICONWARNING);
        return;
    }
    ShowBox(message, MB_ICONWARNING);
    LocalFree(message);
}

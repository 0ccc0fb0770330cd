// MessageBoxA: where a box goes. The terminal when the user is at one, which
// is where someone who started us from a shell looks; else the desktop's
// dialogue tool; else standard error, with no answer.

#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/posix_layer.h"

size_t Utf8Length(const unsigned char *text, size_t left)
{
    unsigned char c = text[0];
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0; // no overlong forms
        if (c == 0xED)
            high = 0x9F; // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (left < length || text[1] < low || text[1] > high)
        return 0;
    for (size_t i = 2; i < length; i++) {
        if ((text[i] & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

namespace {

// The text as every route shows it. Our own texts use line feeds and tabs;
// every other control character, C1 included, comes from a file name (whose
// own line breaks the dialogue has already turned into '?') and could fake a
// line or drive a terminal: each shows as '?'. C1 is U+0080 to U+009F, or
// one of the bytes 0x80 to 0x9F where it is no part of a UTF-8 character,
// which 8-bit terminals take as C1. A CR before a line feed is dropped.
// Returns a block to free, or nullptr.
char *VisibleText(const char *text)
{
    size_t length = strlen(text);
    char *shown = static_cast<char *>(malloc(length + 1));
    if (shown == nullptr)
        return nullptr;
    const unsigned char *bytes = reinterpret_cast<const unsigned char *>(text);
    size_t used = 0;
    for (size_t i = 0; i < length;) {
        unsigned char c = bytes[i];
        size_t character = Utf8Length(bytes + i, length - i);
        bool control = character == 0 ? c <= 0x9F
                       : character == 1
                           ? (c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F
                           : c == 0xC2 && bytes[i + 1] <= 0x9F;
        if (c == '\r')
            control = i + 1 == length || bytes[i + 1] != '\n';
        if (control) {
            shown[used++] = '?';
        } else if (c != '\r') {
            size_t copied = character == 0 ? 1 : character;
            memcpy(shown + used, text + i, copied);
            used += copied;
        }
        i += character == 0 ? 1 : character;
    }
    shown[used] = 0;
    return shown;
}

// Where neither the terminal nor the desktop can show a box (a cron job, a
// script, a service), its caption and text go to standard error in one
// write, so that the failure is not silent.
void WriteBoxToStandardError(const char *text, const char *caption)
{
    size_t captionLength = strlen(caption);
    size_t textLength = strlen(text);
    char *block = static_cast<char *>(malloc(captionLength + 2 + textLength + 2));
    if (block == nullptr)
        return;
    size_t used = 0;
    memcpy(block, caption, captionLength);
    used += captionLength;
    block[used++] = ':';
    block[used++] = ' ';
    memcpy(block + used, text, textLength);
    used += textLength;
    if (block[used - 1] != '\n')
        block[used++] = '\n';
    while (write(2, block, used) < 0 && errno == EINTR) {
    }
    free(block);
}

int ShowVisible(const char *text, const char *caption, UINT style)
{
    if (AtTerminal()) {
        int answer = TerminalMessageBox(text, caption, style);
        if (answer >= 0)
            return answer;
    }
    if (DisplayAnswers()) {
        int answer = DesktopMessageBox(text, caption, style);
        if (answer >= 0)
            return answer;
    }
    WriteBoxToStandardError(text, caption);
    return 0;
}

} // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT style)
{
    char *shownText = VisibleText(text);
    char *shownCaption = VisibleText(caption);
    int answer = 0;
    if (shownText != nullptr && shownCaption != nullptr)
        answer = ShowVisible(shownText, shownCaption, style);
    free(shownText);
    free(shownCaption);
    return answer;
}

/*
 * Defines the caption every box shares and shows each box through MessageBoxA, topmost, with no
 * owner window.
 */
#include "dialogue/box.h"

#include "dialogue/dialogue.h"
#include "platform/platform.h"

const char *const AppTitle = "Orvik";

int ShowBox(const char *text, unsigned style)
{
    return MessageBoxA(nullptr, text, AppTitle, MB_TOPMOST | style);
}

// The Windows process starts here, with no C runtime before it.

#include "platform/platform.h"
#include "startup/command_line.h"
#include "startup/run_control.h"

extern "C" void __stdcall ProcessEntry()
{
    char *argument = SkipProgramName(GetCommandLineA());
    ExitProcess(AppMain(argument));
}

#pragma once

#include "startup/command_line.h"

// Runs what the argument text asks for and returns the exit code, always 0.
int AppMain(char *argument);

// Carries out an interpreted request: the information box or the signing
// run. Returns the exit code, always 0.
int CarryOut(const RunRequest &request);

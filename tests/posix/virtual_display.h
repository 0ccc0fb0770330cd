#pragma once
// An X display of the tests' own: Xvfb, ended with its owner.

#include <string>
#include <sys/types.h>

struct VirtualDisplay {
    pid_t server = -1;
    std::string name; // ":N"
    std::string log;  // what the server said
};

// Starts Xvfb with one screen of the given size ("1280x1024x24"), its
// messages into log; the display's name is empty when it reported none.
VirtualDisplay StartVirtualDisplay(const std::string &screen, const std::string &log);
// Ends it; what it said and how it ended, for messages, while it runs.
void StopVirtualDisplay(VirtualDisplay *display);
std::string DisplayState(const VirtualDisplay &display);

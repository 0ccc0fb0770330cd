/*
 * Opens its own X connection, sends one window the close request a window manager would send, and
 * closes the connection again, so calls share no state.
 */
#include "close_window.h"

#include <X11/Xlib.h>

bool RequestClose(const std::string &display, unsigned long window)
{
    Display *x = XOpenDisplay(display.c_str());
    if (x == nullptr)
        return false;
    XEvent event = {};
    event.xclient.type = ClientMessage;
    event.xclient.window = Window(window);
    event.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(x, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With no event mask, the event goes to the client that created the window.
    Status sent = XSendEvent(x, event.xclient.window, False, NoEventMask, &event);
    // Closing flushes the queued event, so it has left before the function returns.
    XCloseDisplay(x);
    return sent != 0;
}

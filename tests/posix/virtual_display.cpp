/*
 * Starts Xvfb as a child that chooses a free display number itself and writes it, ended by a
 * newline, into a pipe whose write end it is given by number. The parent reads that pipe one byte
 * at a time until the newline, the deadline or the pipe's end, and turns the digits into ":N". The
 * returned VirtualDisplay carries the server's pid and log path to StopVirtualDisplay, which ends
 * and reaps the server and removes the log, and to DisplayState, which reports on it for failure
 * messages.
 */
#include "virtual_display.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture.h"

VirtualDisplay StartVirtualDisplay(const std::string &screen, const std::string &log)
{
    VirtualDisplay display;
    display.log = log;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return display;
    // The pipe is made without close-on-exec, so this descriptor number is still open in Xvfb
    // after execlp and can be passed through -displayfd.
    std::string fd = std::to_string(pipeEnds[1]);
    display.server = fork();
    if (display.server == 0) {
        // The display must not outlive a test run that is killed.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        close(pipeEnds[0]);
        int null = open("/dev/null", O_RDWR);
        int messages = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(null, 0);
        dup2(null, 1);
        dup2(messages >= 0 ? messages : null, 2);
        // -noreset: by default the server starts afresh when its last
        // client leaves, and a box started then finds no display.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Without the parent's write end, a read returns end of file once the server exits without
    // writing, instead of the loop waiting out the whole deadline.
    close(pipeEnds[1]);
    std::string number;
    auto deadline = std::chrono::steady_clock::now() + Patience;
    // A failed fork leaves server at -1 and skips the loop, so the name stays empty.
    while (display.server > 0 && (number.empty() || number.back() != '\n')) {
        struct pollfd ready = {pipeEnds[0], POLLIN, 0};
        char c;
        if (std::chrono::steady_clock::now() >= deadline || poll(&ready, 1, 100) < 0)
            break;
        // For example, a server that writes "1\n" gives the digit and then the newline, which ends
        // the loop and makes the name ":1".
        if ((ready.revents & (POLLIN | POLLHUP)) != 0) {
            if (read(pipeEnds[0], &c, 1) != 1)
                break;
            number += c;
        }
    }
    close(pipeEnds[0]);
    if (!number.empty() && number.back() == '\n')
        display.name = ":" + number.substr(0, number.size() - 1);
    return display;
}

void StopVirtualDisplay(VirtualDisplay *display)
{
    if (display->server > 0) {
        kill(display->server, SIGTERM);
        waitpid(display->server, nullptr, 0);
        display->server = -1;
    }
    unlink(display->log.c_str());
}

std::string DisplayState(const VirtualDisplay &display)
{
    int status = 0;
    // With WNOHANG, waitpid returns the pid only when the server has already ended.
    std::string state = waitpid(display.server, &status, WNOHANG) == display.server
                            ? "Xvfb ended: " + Describe(status)
                            : "Xvfb runs on " + display.name;
    return state + "\n" + ReadAll(display.log);
}

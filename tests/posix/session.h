#pragma once
// Runs the real program as a user would: on a pseudo-terminal of its own that
// the test reads as a screen and types into, or detached from any terminal.

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <termios.h>
#include <vector>

// Everything about one start of the program.
struct Launch {
    std::string program;
    std::vector<std::string> arguments;   // after the program's name
    std::vector<std::string> environment; // NAME=value, the whole environment
    std::string directory;                // current directory; empty: the test's
    mode_t umask = 022;
    bool unprivileged = false; // as nobody, for what root may not be refused
    // On a terminal: standard input and output from and to /dev/null, as in
    // "orvik FILE < list > log", with the pty still the controlling terminal.
    bool redirected = false;
    // On a terminal, but standard input, output and error all elsewhere
    // (/dev/null; errors into errorLog when given), as for a program that a
    // file manager started from a terminal opens.
    bool streamsElsewhere = false;
    // Without a terminal: standard error into this file; empty: into the
    // log, with the output. On one, with streamsElsewhere, likewise.
    std::string errorLog;
};

// Generous: the sanitizer build is slow, and a limit is only there so that a
// program that hangs fails its test instead of the whole run.
constexpr std::chrono::seconds Patience{60};

// How a child ended, for messages: "exit 0", "signal 11", "still running".
std::string Describe(int status);

// Whether a child ended by itself with exit code 0, as every run must.
bool ExitedWithZero(int status);

// The program with the pty as its controlling terminal (a session of its
// own, so /dev/tty is the pty) and as its standard input and output.
class TerminalSession {
  public:
    explicit TerminalSession(const Launch &launch, int rows = 60, int columns = 100);
    ~TerminalSession();
    TerminalSession(const TerminalSession &) = delete;
    TerminalSession &operator=(const TerminalSession &) = delete;

    // Reads until the raw output holds text; false when the program ended or
    // time ran out first.
    bool WaitFor(const std::string &text);
    void Type(const std::string &keys);
    void Signal(int signal);
    // Reads until the program has ended and returns its wait status; -1 when
    // it was still running after the limit (it is then killed).
    int WaitForExit(std::chrono::seconds limit = Patience);

    // Everything the program wrote to the terminal, escape sequences included.
    const std::string &Output() const { return output; }
    // The terminal's lines as shown, without trailing blanks and without the
    // empty lines below the last one written.
    std::vector<std::string> Screen() const;
    std::string ScreenText() const;
    // The terminal's mode as it stands now, and as it was before the program
    // started.
    struct termios Mode() const;
    const struct termios &InitialMode() const { return initialMode; }

  private:
    bool ReadSome(int timeoutMs);

    pid_t child = -1;
    int master = -1;
    int slave = -1; // kept open so that the mode can be read after the exit
    struct termios initialMode = {};
    int rows;
    int columns;
    std::string output;
    bool exited = false;
    int status = -1;
};

// The program started with no controlling terminal, standard input from
// /dev/null and its output into log (a file), left to run while the test
// acts on it. A run not waited for to its end is killed.
class DetachedRun {
  public:
    DetachedRun(const Launch &launch, const std::string &log);
    ~DetachedRun();
    DetachedRun(const DetachedRun &) = delete;
    DetachedRun &operator=(const DetachedRun &) = delete;
    // The wait status, -1 when it did not end within the limit.
    int Wait(std::chrono::seconds limit = Patience, struct rusage *usage = nullptr);
    pid_t Pid() const { return child; }

  private:
    pid_t child = -1;
    bool ended = false;
};

// Runs the program with no controlling terminal, standard input from
// /dev/null and its output into log (a file). Returns the wait status, -1
// when it did not end within the limit; usage, when given, receives what the
// program used (its peak resident memory among it).
int RunDetached(const Launch &launch, const std::string &log, std::chrono::seconds limit = Patience,
                struct rusage *usage = nullptr);

// Whether an unprivileged user (nobody) could run program on files in
// directory; false also when the privileges cannot be dropped.
bool CanRunUnprivileged(const std::string &program, const std::string &directory);

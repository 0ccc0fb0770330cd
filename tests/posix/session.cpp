/*
 * Runs the program under test as a child process, either on a fresh pseudo-terminal whose output
 * is kept and replayed onto a small screen model, or detached in a session of its own with its
 * output sent to a log file. Both paths build the execve arguments before fork, redirect the
 * standard streams in the child, then call BecomeProgram, which applies the umask and directory,
 * optionally drops to the unprivileged identity, and execs. Waiting polls with WNOHANG against a
 * deadline, and -1 stands for a child not seen to end. Destructors kill and reap any child not yet
 * reaped, and Screen() replays all output read so far on each call.
 */
#include "session.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace {

using Clock = std::chrono::steady_clock;

// The identity an unprivileged child takes, both in BecomeProgram and in the probe
// CanRunUnprivileged.
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Exit codes of a child that failed before it became the program.
constexpr int CannotDropPrivileges = 121;
// Shared by every failure from chdir to execve, so Describe shows "exit 122" for any of them.
constexpr int CannotStart = 122;

// argv and envp in the form execve takes, built before fork: the child may
// only call async-signal-safe functions.
struct ExecArguments {
    std::vector<std::string> strings;
    std::vector<char *> argv;
    std::vector<char *> envp;

    // The pointers refer into launch's own strings, so launch must stay alive and unchanged until
    // execve; argv[0] is the program path, and both lists end with the nullptr that execve
    // requires.
    explicit ExecArguments(const Launch &launch)
    {
        std::vector<char *> *lists[] = {&argv, &envp};
        argv.push_back(const_cast<char *>(launch.program.c_str()));
        for (const std::string &argument : launch.arguments)
            argv.push_back(const_cast<char *>(argument.c_str()));
        for (const std::string &variable : launch.environment)
            envp.push_back(const_cast<char *>(variable.c_str()));
        for (std::vector<char *> *list : lists)
            list->push_back(nullptr);
    }
};

// In the child, after fork: the common part of becoming the program.
[[noreturn]] void BecomeProgram(const Launch &launch, const ExecArguments &exec)
{
    // Set before execve because the mask is inherited, so files the program creates get
    // launch.umask.
    umask(launch.umask);
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0)
        _exit(CannotStart);
    if (launch.unprivileged) {
        // The terminal stays the user's, as a login would have made it.
        if (isatty(0))
            (void)!fchown(0, Nobody, NoGroup);
        // The order matters: once setuid gives up root, setgroups and setgid would fail.
        if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0)
            _exit(CannotDropPrivileges);
    }
    execve(launch.program.c_str(), exec.argv.data(), exec.envp.data());
    _exit(CannotStart);
}

// Waits until deadline for child; the wait status, or -1.
int WaitChild(pid_t child, Clock::time_point deadline, struct rusage *usage = nullptr)
{
    for (;;) {
        int status = 0;
        // WNOHANG lets the loop check the deadline; EINTR is retried, and any other error is
        // reported like a timeout. usage is filled only when the child is reaped.
        pid_t done = wait4(child, &status, WNOHANG, usage);
        if (done == child)
            return status;
        if (done < 0 && errno != EINTR)
            return -1;
        if (Clock::now() >= deadline)
            return -1;
        // Bounded polling: a short pause, then look again.
        usleep(5000);
    }
}

// What a terminal shows for output: enough of a VT100 for the program's
// boxes (printable text, CR, LF, BS, TAB), with escape sequences skipped.
class ScreenModel {
  public:
    // Each cell holds one whole character, which may be several UTF-8 bytes; an empty cell reads
    // as a blank.
    ScreenModel(int height, int width)
        : columns(width), cells(size_t(height), std::vector<std::string>(size_t(width)))
    {
    }

    void Feed(const std::string &bytes)
    {
        size_t i = 0;
        while (i < bytes.size()) {
            unsigned char c = static_cast<unsigned char>(bytes[i]);
            if (c == 0x1B) {
                i = SkipEscape(bytes, i);
                continue;
            }
            if (c == '\r') {
                column = 0;
            } else if (c == '\n') {
                LineFeed();
            } else if (c == '\b') {
                if (column > 0)
                    column--;
            } else if (c == '\t') {
                // To the next multiple of 8, clamped to the last column: column 3 goes to 8,
                // column 8 to 16, and column 75 on a width of 80 to 79.
                column = std::min(columns - 1, (column / 8 + 1) * 8);
            } else if (c >= 0x20 && c != 0x7F) {
                // One character: a UTF-8 lead byte and its continuations.
                size_t end = i + 1;
                // Continuation bytes have the form 10xxxxxx, so a three-byte box-drawing character
                // fills a single column.
                while (end < bytes.size() &&
                       (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
                    end++;
                Put(bytes.substr(i, end - i));
                i = end;
                continue;
            }
            // Any other control byte, and DEL, is dropped without moving the cursor.
            i++;
        }
    }

    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const std::vector<std::string> &cellsOfRow : cells) {
            std::string line;
            for (const std::string &cell : cellsOfRow)
                line += cell.empty() ? " " : cell;
            // On an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, erasing
            // the whole row.
            line.erase(line.find_last_not_of(' ') + 1);
            lines.push_back(line);
        }
        // Blank rows at the bottom are dropped, so expected lines need not be padded to the
        // screen's height.
        while (!lines.empty() && lines.back().empty())
            lines.pop_back();
        return lines;
    }

  private:
    void LineFeed()
    {
        // At the bottom row the screen scrolls: the top row is dropped and a blank row is added
        // below.
        if (row + 1 < int(cells.size())) {
            row++;
        } else {
            cells.erase(cells.begin());
            cells.emplace_back(size_t(columns));
        }
    }

    void Put(const std::string &character)
    {
        // Wrapping is deferred: on a width of 80, a character in column 79 leaves column at 80,
        // and only the next printable character moves to the next row, so a CR LF right after a
        // full row adds no empty line.
        if (column >= columns) {
            column = 0;
            LineFeed();
        }
        cells[size_t(row)][size_t(column)] = character;
        column++;
    }

    // OSC (ESC ] ... BEL or ESC \), CSI (ESC [ ... final byte) or a
    // two-byte sequence; returns the index after it.
    static size_t SkipEscape(const std::string &bytes, size_t i)
    {
        // A lone ESC at the very end ends the input.
        if (i + 1 >= bytes.size())
            return bytes.size();
        char kind = bytes[i + 1];
        size_t j = i + 2;
        if (kind == ']') {
            while (j < bytes.size() && bytes[j] != '\a' &&
                   !(bytes[j] == 0x1B && j + 1 < bytes.size() && bytes[j + 1] == '\\'))
                j++;
            return j < bytes.size() && bytes[j] == 0x1B ? j + 2 : j + 1;
        }
        if (kind == '[') {
            // Parameter and intermediate bytes run until a final byte in the range 0x40 to 0x7E.
            while (j < bytes.size() && (bytes[j] < 0x40 || bytes[j] > 0x7E))
                j++;
            return j + 1;
        }
        // Any other kind is taken as ESC and one byte, such as ESC 7.
        return j;
    }

    int columns;
    std::vector<std::vector<std::string>> cells;
    int row = 0;
    int column = 0;
};

} // namespace

std::string Describe(int status)
{
    // -1 is what WaitChild and WaitForExit give for a child that did not end in time.
    if (status == -1)
        return "still running";
    if (WIFEXITED(status))
        return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return std::string("signal ") + strsignal(WTERMSIG(status));
    return "status " + std::to_string(status);
}

TerminalSession::TerminalSession(const Launch &launch, int height, int width)
    : rows(height), columns(width)
{
    struct winsize size = {};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    // A fresh pty comes in the usual cooked mode: line editing, echo,
    // signals from the keyboard, LF sent as CR LF.
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + strerror(errno));
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    // The slave's settings before the program can change them.
    tcgetattr(slave, &initialMode);
    ExecArguments exec(launch);
    child = fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (child == 0) {
        close(master);
        // A new session with the pty as its controlling terminal and as
        // standard input, output and error.
        int terminal = dup(slave);
        // login_tty starts a new session, makes the given descriptor the controlling terminal,
        // copies it onto 0, 1 and 2 and closes it.
        if (terminal < 0 || login_tty(terminal) != 0)
            _exit(CannotStart);
        // Streams moved to /dev/null still leave the pty as controlling terminal, so the program
        // can reach it only through /dev/tty.
        if (launch.redirected || launch.streamsElsewhere) {
            int none = open("/dev/null", O_RDWR);
            if (none < 0 || dup2(none, 0) < 0 || dup2(none, 1) < 0)
                _exit(CannotStart);
        }
        if (launch.streamsElsewhere) {
            // An empty errorLog discards standard error.
            int errors = launch.errorLog.empty()
                             ? open("/dev/null", O_WRONLY)
                             : open(launch.errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (errors < 0 || dup2(errors, 2) < 0)
                _exit(CannotStart);
        }
        BecomeProgram(launch, exec);
    }
}

TerminalSession::~TerminalSession()
{
    if (!exited && child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    close(master);
    close(slave);
}

bool TerminalSession::ReadSome(int timeoutMs)
{
    struct pollfd ready = {master, POLLIN, 0};
    if (poll(&ready, 1, timeoutMs) <= 0)
        return false;
    char buffer[4096];
    ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    output.append(buffer, size_t(got));
    return true;
}

bool TerminalSession::WaitFor(const std::string &text)
{
    Clock::time_point deadline = Clock::now() + Patience;
    while (output.find(text) == std::string::npos) {
        if (Clock::now() >= deadline)
            return false;
        // Exit is checked only when no data arrived, so pending output is drained first.
        if (!ReadSome(20) && !exited) {
            int result = 0;
            if (waitpid(child, &result, WNOHANG) == child) {
                exited = true;
                status = result;
            }
        }
        if (exited) {
            // Whatever it wrote before it ended is in the pty already.
            while (ReadSome(0)) {
            }
            return output.find(text) != std::string::npos;
        }
    }
    return true;
}

void TerminalSession::Type(const std::string &keys)
{
    if (write(master, keys.data(), keys.size()) != ssize_t(keys.size()))
        throw std::runtime_error(std::string("typing: ") + strerror(errno));
}

void TerminalSession::Signal(int signal) { kill(child, signal); }

int TerminalSession::WaitForExit(std::chrono::seconds limit)
{
    Clock::time_point deadline = Clock::now() + limit;
    // After WaitFor has already seen the exit, this returns the stored status at once.
    while (!exited) {
        // Keep reading, so that a program writing a lot never blocks on a
        // full pty.
        ReadSome(5);
        int result = 0;
        if (waitpid(child, &result, WNOHANG) == child) {
            exited = true;
            status = result;
        } else if (Clock::now() >= deadline) {
            // A child killed at the deadline reports -1, which Describe shows as "still running".
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
            exited = true;
            status = -1;
        }
    }
    while (ReadSome(0)) {
    }
    return status;
}

std::vector<std::string> TerminalSession::Screen() const
{
    ScreenModel screen(rows, columns);
    screen.Feed(output);
    return screen.Lines();
}

std::string TerminalSession::ScreenText() const
{
    std::string text;
    for (const std::string &line : Screen())
        text += line + "\n";
    return text;
}

struct termios TerminalSession::Mode() const
{
    struct termios mode = {};
    // The parent keeps its slave descriptor, so this reads the modes the program left, even after
    // it has ended.
    tcgetattr(slave, &mode);
    return mode;
}

DetachedRun::DetachedRun(const Launch &launch, const std::string &log)
{
    ExecArguments exec(launch);
    // O_CLOEXEC closes these originals at execve, while the dup2 copies on 1 and 2 survive.
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0)
        throw std::runtime_error("cannot write " + log);
    // Without an errorLog, standard output and error share one descriptor and offset, so their
    // interleaving is kept in the log.
    int errors = out;
    if (!launch.errorLog.empty()) {
        errors = open(launch.errorLog.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (errors < 0) {
            close(out);
            throw std::runtime_error("cannot write " + launch.errorLog);
        }
    }
    child = fork();
    if (child < 0)
        throw std::runtime_error(std::string("fork: ") + strerror(errno));
    if (child == 0) {
        // A session of its own has no controlling terminal: /dev/tty cannot
        // be opened, as for a program started by a file manager or a cron job.
        setsid();
        int in = open("/dev/null", O_RDONLY);
        if (in < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(errors, 2) < 0)
            _exit(CannotStart);
        BecomeProgram(launch, exec);
    }
    close(out);
    if (errors != out)
        close(errors);
}

DetachedRun::~DetachedRun()
{
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
}

int DetachedRun::Wait(std::chrono::seconds limit, struct rusage *usage)
{
    int status = WaitChild(child, Clock::now() + limit, usage);
    // ended is set only once the child is reaped; after a timeout the destructor kills it.
    ended = status != -1;
    return status;
}

int RunDetached(const Launch &launch, const std::string &log, std::chrono::seconds limit,
                struct rusage *usage)
{
    // On a timeout the run's destructor kills and reaps the child before -1 is returned.
    DetachedRun run(launch, log);
    return run.Wait(limit, usage);
}

bool CanRunUnprivileged(const std::string &program, const std::string &directory)
{
    // The identity change happens in a throwaway child, so the test process keeps its own; access
    // then checks with the dropped real uid, needing execute permission on the program and search
    // permission on the directory.
    pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(NoGroup) != 0 || setuid(Nobody) != 0)
            _exit(1);
        _exit(access(program.c_str(), X_OK) == 0 && access(directory.c_str(), X_OK) == 0 ? 0 : 1);
    }
    if (child < 0)
        return false;
    return ExitedWithZero(WaitChild(child, Clock::now() + Patience));
}

bool ExitedWithZero(int status)
{
    // The -1 of a timeout is ruled out first, since it is not a real wait status.
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Starting the session's helper programs (clipboard tools, the opener, the
// dialogue tools): found on PATH and started directly, never through a
// shell. The rest of the layer builds on this file; it builds on nothing.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/posix_layer.h"

bool AnyListEntry(const char *list, bool (*match)(const char *entry, size_t length, void *context),
                  void *context)
{
    while (list != nullptr && *list != 0) {
        const char *end = strchr(list, ':');
        size_t length = end != nullptr ? size_t(end - list) : strlen(list);
        if (length > 0 && match(list, length, context))
            return true;
        list += length;
        if (*list == ':')
            list++;
    }
    return false;
}

namespace {

struct PathSearch {
    const char *program;
    char *path;
    size_t size;
};

bool HoldsProgram(const char *directory, size_t length, void *context)
{
    PathSearch &search = *static_cast<PathSearch *>(context);
    size_t name = strlen(search.program);
    if (length + 1 + name >= search.size)
        return false;
    memcpy(search.path, directory, length);
    search.path[length] = '/';
    memcpy(search.path + length + 1, search.program, name + 1);
    struct stat status;
    return stat(search.path, &status) == 0 && S_ISREG(status.st_mode) &&
           access(search.path, X_OK) == 0;
}

} // namespace

bool FindOnPath(const char *program, char *path, size_t size)
{
    PathSearch search = {program, path, size};
    return AnyListEntry(getenv("PATH"), HoldsProgram, &search);
}

// In a session of its own: a clipboard tool that stays to serve the
// selection, or the browser an opener starts, must neither hold a pipe of
// whoever runs us open nor be hung up when our terminal closes. It starts
// with no signal blocked, whatever we block while we start it.
bool StartHelper(pid_t *child, const HelperStart &start)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int fds[3] = {start.inputFd, start.outputFd, start.errorFd};
    for (int target = 0; target < 3; target++) {
        if (fds[target] >= 0)
            posix_spawn_file_actions_adddup2(&actions, fds[target], target);
        else
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    char *const *environment = start.environment != nullptr ? start.environment : environ;
    int started =
        start.searchPath
            ? posix_spawnp(child, start.path, &actions, &attributes, start.arguments, environment)
            : posix_spawn(child, start.path, &actions, &attributes, start.arguments, environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return started == 0;
}

char **Utf8Environment()
{
    size_t count = 0;
    while (environ[count] != nullptr)
        count++;
    char **list = static_cast<char **>(malloc((count + 2) * sizeof(char *)));
    if (list == nullptr)
        return nullptr;
    size_t used = 0;
    for (size_t i = 0; i < count; i++) {
        if (strncmp(environ[i], "LC_ALL=", 7) != 0)
            list[used++] = environ[i];
    }
    list[used++] = const_cast<char *>("LC_ALL=C.UTF-8");
    list[used] = nullptr;
    return list;
}

int WaitForHelper(pid_t child)
{
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

namespace {

// The helper that runs now, ended when an ending signal ends us: a box left
// on the screen would answer nobody. Written only while the signals are
// blocked.
volatile pid_t Running = -1;
const int EndingSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
constexpr int EndingSignalCount = sizeof EndingSignals / sizeof EndingSignals[0];

void EndWithHelper(int)
{
    // The helper leads a session and a process group of its own.
    if (Running > 0)
        kill(-Running, SIGTERM);
    // Every run ends with 0, this one too.
    _exit(0);
}

// Reads fd until its end; keeps the first size - 1 bytes, terminated.
void ReadOutput(int fd, char *output, size_t size)
{
    size_t used = 0;
    for (;;) {
        char chunk[256];
        ssize_t got = read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        size_t keep = size - 1 - used < size_t(got) ? size - 1 - used : size_t(got);
        memcpy(output + used, chunk, keep);
        used += keep;
    }
    output[used] = 0;
}

} // namespace

bool RunHelper(const char *path, char *const arguments[], char *const *environment, char *output,
               size_t size, int *status)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0)
        return false;
    sigset_t ending, previousMask;
    sigemptyset(&ending);
    for (int signal : EndingSignals)
        sigaddset(&ending, signal);
    struct sigaction handler = {}, previous[EndingSignalCount];
    handler.sa_handler = EndWithHelper;
    handler.sa_mask = ending;
    // Blocked until Running names the helper, and again until it names none.
    sigprocmask(SIG_BLOCK, &ending, &previousMask);
    for (int i = 0; i < EndingSignalCount; i++)
        sigaction(EndingSignals[i], &handler, &previous[i]);
    pid_t child;
    bool started = StartHelper(&child, {path, false, arguments, -1, pipeEnds[1], -1, environment});
    Running = started ? child : -1;
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    close(pipeEnds[1]);
    if (started) {
        ReadOutput(pipeEnds[0], output, size);
        *status = WaitForHelper(child);
    }
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    Running = -1;
    for (int i = 0; i < EndingSignalCount; i++)
        sigaction(EndingSignals[i], &previous[i], nullptr);
    sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    close(pipeEnds[0]);
    return started;
}

// Preloaded into the program by the tests that change its files under it,
// never part of it. Each change happens at the same point in every run,
// whatever the timing, and only when its variable is set:
// - ORVIK_TRUNCATE_FILE and ORVIK_TRUNCATE_LENGTH: right after the first
//   successful mapping of that file, it is cut (or grown) to that length, as
//   when a file changes under a running program or its disk fails;
// - ORVIK_SWAP_TEMPORARY: the first time the program names its temporary
//   file (".~" and digits) to chmod, chown or rename it, that name is
//   swapped for a symbolic link to the file named, as another user who can
//   write the directory may do;
// - ORVIK_SIGNAL_AT_FSYNC: fsync raises that signal first, as when the user
//   ends the program while its signature file is being written.

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using MapFunction = void *(*)(void *, size_t, int, int, int, off_t);

bool truncated = false;
bool swapped = false;

void TruncateIfTarget(int fd)
{
    const char *target = getenv("ORVIK_TRUNCATE_FILE");
    const char *length = getenv("ORVIK_TRUNCATE_LENGTH");
    if (truncated || fd < 0 || target == nullptr || length == nullptr)
        return;
    struct stat mapped, named;
    if (fstat(fd, &mapped) != 0 || stat(target, &named) != 0 || mapped.st_dev != named.st_dev ||
        mapped.st_ino != named.st_ino)
        return;
    truncated = true;
    if (truncate(target, off_t(strtoll(length, nullptr, 10))) != 0)
        abort(); // the test would prove nothing
}

void *Map(const char *name, void *address, size_t length, int protection, int flags, int fd,
          off_t offset)
{
    MapFunction real = reinterpret_cast<MapFunction>(dlsym(RTLD_NEXT, name));
    void *view = real(address, length, protection, flags, fd, offset);
    if (view != MAP_FAILED)
        TruncateIfTarget(fd);
    return view;
}

void SwapIfTemporary(const char *path)
{
    const char *victim = getenv("ORVIK_SWAP_TEMPORARY");
    const char *base = strrchr(path, '/');
    base = base != nullptr ? base + 1 : path;
    if (swapped || victim == nullptr || strncmp(base, ".~", 2) != 0)
        return;
    swapped = true;
    if (unlink(path) != 0 || symlink(victim, path) != 0)
        abort();
}

template <typename Function> Function Real(const char *name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void *mmap(void *address, size_t length, int protection, int flags, int fd, off_t offset)
{
    return Map("mmap", address, length, protection, flags, fd, offset);
}

extern "C" void *mmap64(void *address, size_t length, int protection, int flags, int fd,
                        off_t offset)
{
    return Map("mmap64", address, length, protection, flags, fd, offset);
}

extern "C" int chmod(const char *path, mode_t mode)
{
    SwapIfTemporary(path);
    return Real<int (*)(const char *, mode_t)>("chmod")(path, mode);
}

extern "C" int chown(const char *path, uid_t owner, gid_t group)
{
    SwapIfTemporary(path);
    return Real<int (*)(const char *, uid_t, gid_t)>("chown")(path, owner, group);
}

extern "C" int rename(const char *from, const char *to)
{
    SwapIfTemporary(from);
    return Real<int (*)(const char *, const char *)>("rename")(from, to);
}

extern "C" int renameat2(int fromDirectory, const char *from, int toDirectory, const char *to,
                         unsigned flags)
{
    SwapIfTemporary(from);
    return Real<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(
        fromDirectory, from, toDirectory, to, flags);
}

extern "C" int fsync(int fd)
{
    if (const char *number = getenv("ORVIK_SIGNAL_AT_FSYNC"))
        raise(atoi(number));
    return Real<int (*)(int)>("fsync")(fd);
}

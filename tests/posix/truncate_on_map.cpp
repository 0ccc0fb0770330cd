// Preloaded into the program by the read-fault test, never part of it: right
// after the first successful mapping of the file named by
// ORVIK_TRUNCATE_FILE, that file is cut to ORVIK_TRUNCATE_LENGTH bytes, so
// the digest then reads pages the file no longer has, as when a file shrinks
// under a running program or its disk fails. The truncation happens at the
// same point in every run, whatever the timing.

#include <cstdlib>
#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using MapFunction = void *(*)(void *, size_t, int, int, int, off_t);

bool done = false;

void TruncateIfTarget(int fd)
{
    const char *target = getenv("ORVIK_TRUNCATE_FILE");
    const char *length = getenv("ORVIK_TRUNCATE_LENGTH");
    if (done || fd < 0 || target == nullptr || length == nullptr)
        return;
    struct stat mapped, named;
    if (fstat(fd, &mapped) != 0 || stat(target, &named) != 0 || mapped.st_dev != named.st_dev ||
        mapped.st_ino != named.st_ino)
        return;
    done = true;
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

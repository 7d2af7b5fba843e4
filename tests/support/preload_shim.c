/* Preloaded into the real program by the tests that need its system to misbehave: a disk that
 * holds every sync and rename under one folder (a network home, a failing disk), and a machine
 * without a TLS runtime. Nothing here acts unless its variable is set.
 *
 * TVX_SHIM_HOLD_DIR    folder whose syncs and renames are held (fsync, fdatasync, rename,
 *                      renameat, renameat2 on a path inside it)
 * TVX_SHIM_HOLD_WHILE  file: the calls are held while it exists, and go on once it is removed
 *                      (a process that ends meanwhile never makes them)
 * TVX_SHIM_HELD_LOG    file that gets one line "<pid> <call> <path> <thread id>" when a call begins to
 *                      be held (the thread id is the pid on the main thread)
 * TVX_SHIM_NO_TLS      "1": libssl and libcrypto cannot be opened at run time (dlopen), as where
 *                      they are missing; what the program links stays linked
 * TVX_SHIM_HOLD_WRITE_DIR  folder whose files' writes (write, pwrite) are held while
 *                      TVX_SHIM_HOLD_WHILE exists: a test acts at the moment a program first
 *                      writes its output there, when it has its input open
 * TVX_SHIM_HOLD_LOOK_DIR   folder whose looks (stat, lstat, statx, fstatat, access, faccessat,
 *                      open, openat, opendir and their 64-bit names, on an absolute path inside
 *                      it) are held while
 *                      TVX_SHIM_HOLD_WHILE exists: a network share that went away
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

static int insideFolder(const char *folder, const char *path)
{
    if (!folder || !*folder || !path)
        return 0;
    const size_t length = strlen(folder);
    return strncmp(path, folder, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

/* Holds the call on path, inside the folder named by folderVariable, while TVX_SHIM_HOLD_WHILE
 * exists, noting it in TVX_SHIM_HELD_LOG first. */
static void holdWhileFlagged(const char *folderVariable, const char *call, const char *path)
{
    const char *flag = getenv("TVX_SHIM_HOLD_WHILE");
    if (!flag || !insideFolder(getenv(folderVariable), path) || access(flag, F_OK) != 0)
        return;
    const int savedErrno = errno;
    const char *log = getenv("TVX_SHIM_HELD_LOG");
    if (log) {
        const int fd = open(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ssize_t (*realWrite)(int, const void *, size_t) =
                (ssize_t(*)(int, const void *, size_t))next("write");
            char line[PATH_MAX + 64];
            const int n = snprintf(line, sizeof(line), "%d %s %s %ld\n", (int)getpid(), call, path,
                                   (long)syscall(SYS_gettid));
            if (n > 0)
                (void)!realWrite(fd, line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
            close(fd);
        }
    }
    const struct timespec pause = {0, 5 * 1000 * 1000};
    while (access(flag, F_OK) == 0)
        nanosleep(&pause, NULL);
    errno = savedErrno;
}

static void holdWhileStuck(const char *call, const char *path)
{
    holdWhileFlagged("TVX_SHIM_HOLD_DIR", call, path);
}

static void holdDescriptorIn(const char *folderVariable, const char *call, int fd)
{
    if (!getenv(folderVariable))
        return;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof(path) - 1);
    if (n <= 0)
        return;
    path[n] = '\0';
    holdWhileFlagged(folderVariable, call, path);
}

static void holdDescriptor(const char *call, int fd)
{
    holdDescriptorIn("TVX_SHIM_HOLD_DIR", call, fd);
}

static void holdWrite(const char *call, int fd)
{
    holdDescriptorIn("TVX_SHIM_HOLD_WRITE_DIR", call, fd);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    holdWrite("write", fd);
    ssize_t (*real)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))next("write");
    return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    holdWrite("pwrite", fd);
    ssize_t (*real)(int, const void *, size_t, off_t) =
        (ssize_t(*)(int, const void *, size_t, off_t))next("pwrite");
    return real(fd, buffer, count, offset);
}

int fsync(int fd)
{
    holdDescriptor("fsync", fd);
    int (*real)(int) = (int (*)(int))next("fsync");
    return real(fd);
}

int fdatasync(int fd)
{
    holdDescriptor("fdatasync", fd);
    int (*real)(int) = (int (*)(int))next("fdatasync");
    return real(fd);
}

int rename(const char *from, const char *to)
{
    holdWhileStuck("rename", to);
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))next("rename");
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    holdWhileStuck("renameat", to);
    int (*real)(int, const char *, int, const char *) =
        (int (*)(int, const char *, int, const char *))next("renameat");
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    holdWhileStuck("renameat2", to);
    int (*real)(int, const char *, int, const char *, unsigned int) =
        (int (*)(int, const char *, int, const char *, unsigned int))next("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

void *dlopen(const char *file, int mode)
{
    const char *noTls = getenv("TVX_SHIM_NO_TLS");
    if (file && noTls && strcmp(noTls, "1") == 0 && (strstr(file, "libssl") || strstr(file, "libcrypto")))
        return NULL;
    void *(*real)(const char *, int) = (void *(*)(const char *, int))next("dlopen");
    return real(file, mode);
}

/* The looks at a share that went away: held on an absolute path inside TVX_SHIM_HOLD_LOOK_DIR. */
static void holdLook(const char *call, const char *path)
{
    if (path && path[0] == '/')
        holdWhileFlagged("TVX_SHIM_HOLD_LOOK_DIR", call, path);
}

#define TVX_SHIM_LOOK(name, type)                                                                            \
    int name(const char *path, type *info)                                                                   \
    {                                                                                                        \
        holdLook(#name, path);                                                                               \
        int (*real)(const char *, type *) = (int (*)(const char *, type *))next(#name);                      \
        return real(path, info);                                                                             \
    }
TVX_SHIM_LOOK(stat, struct stat)
TVX_SHIM_LOOK(stat64, struct stat64)
TVX_SHIM_LOOK(lstat, struct stat)
TVX_SHIM_LOOK(lstat64, struct stat64)

#define TVX_SHIM_LOOK_AT(name, type)                                                                         \
    int name(int dir, const char *path, type *info, int flags)                                               \
    {                                                                                                        \
        holdLook(#name, path);                                                                               \
        int (*real)(int, const char *, type *, int) = (int (*)(int, const char *, type *, int))next(#name);  \
        return real(dir, path, info, flags);                                                                 \
    }
TVX_SHIM_LOOK_AT(fstatat, struct stat)
TVX_SHIM_LOOK_AT(fstatat64, struct stat64)

int statx(int dir, const char *path, int flags, unsigned int mask, struct statx *info)
{
    holdLook("statx", path);
    int (*real)(int, const char *, int, unsigned int, struct statx *) =
        (int (*)(int, const char *, int, unsigned int, struct statx *))next("statx");
    return real(dir, path, flags, mask, info);
}

#define TVX_SHIM_OPEN(name)                                                                                  \
    int name(const char *path, int flags, ...)                                                               \
    {                                                                                                        \
        mode_t mode = 0;                                                                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                 \
            va_list rest;                                                                                    \
            va_start(rest, flags);                                                                           \
            mode = va_arg(rest, mode_t);                                                                     \
            va_end(rest);                                                                                    \
        }                                                                                                    \
        holdLook(#name, path);                                                                               \
        int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))next(#name);                  \
        return real(path, flags, mode);                                                                      \
    }
TVX_SHIM_OPEN(open)
TVX_SHIM_OPEN(open64)

#define TVX_SHIM_OPENAT(name)                                                                                \
    int name(int dir, const char *path, int flags, ...)                                                      \
    {                                                                                                        \
        mode_t mode = 0;                                                                                     \
        if (flags & (O_CREAT | O_TMPFILE)) {                                                                 \
            va_list rest;                                                                                    \
            va_start(rest, flags);                                                                           \
            mode = va_arg(rest, mode_t);                                                                     \
            va_end(rest);                                                                                    \
        }                                                                                                    \
        holdLook(#name, path);                                                                               \
        int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))next(#name);        \
        return real(dir, path, flags, mode);                                                                 \
    }
TVX_SHIM_OPENAT(openat)
TVX_SHIM_OPENAT(openat64)

int access(const char *path, int how)
{
    holdLook("access", path);
    int (*real)(const char *, int) = (int (*)(const char *, int))next("access");
    return real(path, how);
}

int faccessat(int dir, const char *path, int how, int flags)
{
    holdLook("faccessat", path);
    int (*real)(int, const char *, int, int) = (int (*)(int, const char *, int, int))next("faccessat");
    return real(dir, path, how, flags);
}

DIR *opendir(const char *path)
{
    holdLook("opendir", path);
    DIR *(*real)(const char *) = (DIR * (*)(const char *)) next("opendir");
    return real(path);
}

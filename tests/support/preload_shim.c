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
 * TVX_SHIM_HOLD_READ_DIR  folder whose files' reads (read, pread) are held while
 *                      TVX_SHIM_HOLD_WHILE exists: a share that stops answering under a file
 *                      already open, as a player's demuxer meets it
 * TVX_SHIM_HOLD_LIST_DIR  folder whose listings (opendir of it or of a folder inside it) are held
 *                      while TVX_SHIM_HOLD_WHILE exists: a share that went away
 * TVX_SHIM_DEAD_SHARE_DIR  folder that stands for a share that does not answer: every look-up on
 *                      an absolute path inside it (stat, lstat, fstatat, statx, access, faccessat,
 *                      open, openat, opendir, mkdir, unlink, unlinkat and their 64-bit names) is
 *                      held while TVX_SHIM_HOLD_WHILE exists.
 * TVX_SHIM_FAILING_SHARE_DIR  folder that stands for a share or stick that fails rather than
 *                      holds (a soft-mounted share that timed out, a disk with read errors): every
 *                      look-up on an absolute path inside it (stat, lstat, fstatat, statx, access,
 *                      faccessat, open, openat, opendir and their 64-bit names) fails with EIO.
 * TVX_SHIM_NAME_DIR    folder that stands for a file system with rules of its own for names (vfat or
 *                      exFAT on a stick, an encrypted home): with TVX_SHIM_NAME_MAX, a name longer
 *                      than that many bytes fails with ENAMETOOLONG wherever it is opened, made or
 *                      given (open, openat, creat, mkdir, rename, link and their other names), and
 *                      the folder's NAME_MAX (pathconf, statvfs, statfs) is that; with
 *                      TVX_SHIM_NAME_REFUSED, a new name holding one of its characters fails with
 *                      EINVAL, as vfat refuses ':'.
 * TVX_SHIM_GUI_FS_LOG  file that gets every call a file system can hold made on the GUI (main)
 *                      thread once the window is up, each distinct stack once (see below)
 * TVX_SHIM_GUI_FS_ARM_AT_START  "1": the recording starts with the main thread's first call, for a
 *                      program without windows (the test of the recorder itself)
 * TVX_SHIM_GUI_FS_PROGRAM_FILES  the program's installed files and folders, ":" between them (its
 *                      executable, the programs it ships beside itself): left out like the system's
 * TVX_SHIM_GUI_FS_RUNTIME_DIR  the runtime folder a test gave the process in place of /run/user/<uid>,
 *                      a memory file system: left out like /run
 *
 * Recording the GUI thread's file-system calls. The window is up at the first window the GUI thread
 * maps (xcb_map_window): the log gets "armed <pid> <window> <executable>" then, and from then on one
 * record per distinct stack of a call:
 *     call <pid> <name> <path> <phase>
 *     frame <module> <offset in module, hex> <symbol or ->
 *     ...
 *     end
 * where phase is "window" while that first window is mapped and "after" once the GUI thread has
 * unmapped it (a quit hides it before the program's last writes). The path of a call on a
 * descriptor (fstat, read, write, fsync, readdir, flock) is the one the descriptor was opened on.
 * A call is recorded only where a file system can hold it: a path that names something on a disk a
 * user can lose. Left out, because nothing there waits on a share or a disk that goes:
 *   - sockets, pipes, event and memory descriptors (no path), /proc, /sys, /dev and /run (kernel
 *     and memory file systems; a user's runtime folder lives in /run/user);
 *   - the system's own files (/usr, /lib*, /bin, /sbin, /etc): the program's libraries page in
 *     from that disk, so a process whose system disk is gone cannot run at all.
 *   - the runtime folder a test made in place of /run/user/<uid> (TVX_SHIM_GUI_FS_RUNTIME_DIR);
 *   - the program's installed files, named in TVX_SHIM_GUI_FS_PROGRAM_FILES, for the same reason
 *     (where it is installed, its code is); its folder as a whole is not, for a build tree holds
 *     the tests' scratch homes as well.
 * Everything else is kept: the home and its XDG folders, media folders wherever they are mounted
 * (/media, /mnt, /srv, a share in the home), /tmp and /var. A relative path is kept (it is relative
 * to a working folder that may be anywhere). The shim's own calls are never recorded.
 *
 * Several processes may share one log (a suite and the programs it starts, each recording its own
 * GUI thread): every record is one write in append mode and names its process. Whose doing a call
 * is, and which calls fail a suite, is judged afterwards (tests/support/GuiThreadCalls.h); the
 * shim records everything of the kind.
 */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <link.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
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

/* The C library's definitions, each looked up once: every dl* call clears the error that dlerror
 * reports, so a look-up between a caller's failed dlopen and its dlerror would leave it no reason
 * (a library that cannot load, with none given). They are looked up as the shim loads, but for
 * those of libraries the program opens later (xcb). */
static const char *const wrappedNames[] = {"xcb_map_window",
                                           "xcb_unmap_window",
                                           "write",
                                           "pwrite",
                                           "fsync",
                                           "fdatasync",
                                           "rename",
                                           "renameat",
                                           "renameat2",
                                           "open",
                                           "open64",
                                           "openat",
                                           "openat64",
                                           "creat",
                                           "fopen",
                                           "fopen64",
                                           "stat",
                                           "stat64",
                                           "lstat",
                                           "lstat64",
                                           "fstatat",
                                           "fstatat64",
                                           "statx",
                                           "fstat",
                                           "fstat64",
                                           "statvfs",
                                           "statvfs64",
                                           "access",
                                           "faccessat",
                                           "euidaccess",
                                           "opendir",
                                           "readdir",
                                           "readdir64",
                                           "mkdir",
                                           "mkdirat",
                                           "rmdir",
                                           "unlink",
                                           "unlinkat",
                                           "link",
                                           "symlink",
                                           "readlink",
                                           "realpath",
                                           "canonicalize_file_name",
                                           "chmod",
                                           "truncate",
                                           "utimensat",
                                           "read",
                                           "pread",
                                           "pread64",
                                           "ftruncate",
                                           "fchmod",
                                           "futimens",
                                           "flock",
                                           "syncfs",
                                           "sync",
                                           "dlopen"};
static void *wrappedReal[sizeof(wrappedNames) / sizeof(wrappedNames[0])];

static void *next(const char *name)
{
    for (size_t i = 0; i < sizeof(wrappedNames) / sizeof(wrappedNames[0]); ++i) {
        if (strcmp(wrappedNames[i], name) != 0)
            continue;
        void *real = __atomic_load_n(&wrappedReal[i], __ATOMIC_ACQUIRE);
        if (!real) {
            real = dlsym(RTLD_NEXT, name);
            __atomic_store_n(&wrappedReal[i], real, __ATOMIC_RELEASE);
        }
        return real;
    }
    return dlsym(RTLD_NEXT, name);
}

__attribute__((constructor)) static void findWrapped(void)
{
    for (size_t i = 0; i < sizeof(wrappedNames) / sizeof(wrappedNames[0]); ++i)
        (void)next(wrappedNames[i]);
}

/* Above zero while the shim itself runs on this thread: its own calls are never recorded. */
static __thread int shimDepth;

/* Holds the call on path, inside the folder named by folderVariable, while TVX_SHIM_HOLD_WHILE
 * exists, noting it in TVX_SHIM_HELD_LOG first. */
static void holdWhileFlagged(const char *folderVariable, const char *call, const char *path)
{
    const char *flag = getenv("TVX_SHIM_HOLD_WHILE");
    if (!flag || !insideFolder(getenv(folderVariable), path))
        return;
    ++shimDepth;
    if (access(flag, F_OK) != 0) {
        --shimDepth;
        return;
    }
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
    --shimDepth;
    errno = savedErrno;
}

static void holdWhileStuck(const char *call, const char *path)
{
    holdWhileFlagged("TVX_SHIM_HOLD_DIR", call, path);
}

static void holdLookup(const char *call, const char *path)
{
    holdWhileFlagged("TVX_SHIM_DEAD_SHARE_DIR", call, path);
}

/* True, with errno EIO, when path is inside TVX_SHIM_FAILING_SHARE_DIR: the call fails. */
static int failsLookup(const char *path)
{
    if (!insideFolder(getenv("TVX_SHIM_FAILING_SHARE_DIR"), path))
        return 0;
    errno = EIO;
    return 1;
}

static void holdDescriptorIn(const char *folderVariable, const char *call, int fd)
{
    if (!getenv(folderVariable))
        return;
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    ++shimDepth;
    const ssize_t n = readlink(link, path, sizeof(path) - 1);
    --shimDepth;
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

static void holdRead(const char *call, int fd)
{
    holdDescriptorIn("TVX_SHIM_HOLD_READ_DIR", call, fd);
}

/* ---- Recording the GUI thread's file-system calls ---- */

static int recordArmed; /* the window is up */
static pid_t recordPid; /* the process that armed it: a child between fork and exec is not it */
static unsigned int firstWindow;
static int firstWindowGone;
static char programPath[PATH_MAX];

/* The kernel's and memory file systems, and the system's own files: see the header. */
static const char *const unholdable[] = {"/proc",  "/sys",   "/dev",    "/run", "/usr",  "/lib",
                                         "/lib32", "/lib64", "/libx32", "/bin", "/sbin", "/etc"};

static ssize_t realWriteAll(int fd, const char *text, size_t length)
{
    ssize_t (*realWrite)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))next("write");
    return realWrite(fd, text, length);
}

static int armAtStart;

__attribute__((constructor)) static void readArming(void)
{
    const char *atStart = getenv("TVX_SHIM_GUI_FS_ARM_AT_START");
    armAtStart = atStart && strcmp(atStart, "1") == 0;
}

static void armAt(unsigned int window);

static int recording(void)
{
    if (shimDepth > 0)
        return 0;
    if (!__atomic_load_n(&recordArmed, __ATOMIC_ACQUIRE)) {
        if (!armAtStart)
            return 0;
        armAt(0);
        if (!__atomic_load_n(&recordArmed, __ATOMIC_ACQUIRE))
            return 0;
    }
    return getpid() == recordPid && (pid_t)syscall(SYS_gettid) == recordPid;
}

static int mayBeHeld(const char *path)
{
    if (!path || path[0] != '/' || strncmp(path, "/memfd:", 7) == 0)
        return 0;
    for (size_t i = 0; i < sizeof(unholdable) / sizeof(unholdable[0]); ++i)
        if (insideFolder(unholdable[i], path))
            return 0;
    const char *runtime = getenv("TVX_SHIM_GUI_FS_RUNTIME_DIR");
    if (runtime && runtime[0] == '/' && insideFolder(runtime, path))
        return 0;
    const char *programFiles = getenv("TVX_SHIM_GUI_FS_PROGRAM_FILES");
    while (programFiles && *programFiles) {
        const char *end = strchr(programFiles, ':');
        const size_t length = end ? (size_t)(end - programFiles) : strlen(programFiles);
        if (length > 0 && strncmp(path, programFiles, length) == 0 &&
            (path[length] == '/' || path[length] == '\0'))
            return 0;
        programFiles = end ? end + 1 : NULL;
    }
    return 1;
}

static int descriptorPath(int fd, char *path, size_t size)
{
    char link[64];
    snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, size - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return 1;
}

/* The absolute path a call on (folder descriptor, path) reaches. */
static int pathAt(int folder, const char *path, char *out, size_t size)
{
    if (path && path[0] == '/') {
        snprintf(out, size, "%s", path);
        return 1;
    }
    char base[PATH_MAX];
    if (folder == AT_FDCWD) {
        if (!getcwd(base, sizeof(base)))
            return 0;
    } else if (!descriptorPath(folder, base, sizeof(base))) {
        return 0;
    }
    if (path && *path)
        snprintf(out, size, "%s/%s", base, path);
    else
        snprintf(out, size, "%s", base);
    return 1;
}

static uint64_t seenStacks[8192];

/* Whether this stack was recorded before; notes it if not. */
static int seenBefore(const char *call, void *const *frames, int count)
{
    uint64_t hash = 1469598103934665603ull;
    for (const char *c = call; *c; ++c)
        hash = (hash ^ (unsigned char)*c) * 1099511628211ull;
    for (int i = 0; i < count; ++i)
        hash = (hash ^ (uint64_t)(uintptr_t)frames[i]) * 1099511628211ull;
    if (hash == 0)
        hash = 1;
    const size_t slots = sizeof(seenStacks) / sizeof(seenStacks[0]);
    for (size_t probe = 0; probe < slots; ++probe) {
        uint64_t *slot = &seenStacks[(hash + probe) % slots];
        if (*slot == hash)
            return 1;
        if (*slot == 0) {
            *slot = hash;
            return 0;
        }
    }
    return 1; /* full: what is left is noise by now */
}

static void appendToRecordLog(const char *text, size_t length)
{
    const char *log = getenv("TVX_SHIM_GUI_FS_LOG");
    if (!log)
        return;
    int (*realOpen)(const char *, int, ...) = (int (*)(const char *, int, ...))next("open");
    const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    (void)!realWriteAll(fd, text, length);
    close(fd);
}

static void recordResolved(const char *call, const char *path)
{
    if (!mayBeHeld(path))
        return;
    void *frames[64];
    const int count = backtrace(frames, 64);
    /* frames[0] is here and frames[1] the call's own wrapper (or recordPath/recordDescriptor) */
    if (seenBefore(call, frames + 1, count - 1))
        return;
    static char record[64 * 1024];
    size_t used = 0;
    int n = snprintf(record, sizeof(record), "call %d %s %s %s\n", (int)getpid(), call, path,
                     __atomic_load_n(&firstWindowGone, __ATOMIC_ACQUIRE) ? "after" : "window");
    used += n > 0 ? (size_t)n : 0;
    for (int i = 1; i < count && used < sizeof(record) - PATH_MAX - 256; ++i) {
        Dl_info info;
        struct link_map *map = NULL;
        if (!dladdr1(frames[i], &info, (void **)&map, RTLD_DL_LINKMAP) || !map) {
            n = snprintf(record + used, sizeof(record) - used, "frame ? %lx -\n",
                         (unsigned long)(uintptr_t)frames[i]);
        } else {
            const char *module = map->l_name && map->l_name[0] ? map->l_name : programPath;
            n = snprintf(record + used, sizeof(record) - used, "frame %s %lx %s\n", module,
                         (unsigned long)((uintptr_t)frames[i] - map->l_addr),
                         info.dli_sname ? info.dli_sname : "-");
        }
        used += n > 0 ? (size_t)n : 0;
    }
    n = snprintf(record + used, sizeof(record) - used, "end\n");
    used += n > 0 ? (size_t)n : 0;
    appendToRecordLog(record, used < sizeof(record) ? used : sizeof(record) - 1);
}

static void recordPath(const char *call, int folder, const char *path)
{
    if (!recording())
        return;
    const int savedErrno = errno;
    ++shimDepth;
    char full[PATH_MAX];
    if (pathAt(folder, path, full, sizeof(full)))
        recordResolved(call, full);
    --shimDepth;
    errno = savedErrno;
}

static void recordDescriptor(const char *call, int fd)
{
    if (!recording())
        return;
    const int savedErrno = errno;
    ++shimDepth;
    char path[PATH_MAX];
    if (descriptorPath(fd, path, sizeof(path)))
        recordResolved(call, path);
    --shimDepth;
    errno = savedErrno;
}

static int onMainThread(void)
{
    return (pid_t)syscall(SYS_gettid) == getpid();
}

/* The GUI thread maps its first window: the window is up. */
static void armAt(unsigned int window)
{
    if (__atomic_load_n(&recordArmed, __ATOMIC_ACQUIRE) || !getenv("TVX_SHIM_GUI_FS_LOG") || !onMainThread())
        return;
    const int savedErrno = errno;
    ++shimDepth;
    const ssize_t n = readlink("/proc/self/exe", programPath, sizeof(programPath) - 1);
    if (n > 0)
        programPath[n] = '\0';
    void *warm[4];
    (void)backtrace(warm, 4); /* loads the unwinder now, not inside the first record */
    char line[PATH_MAX + 64];
    const int length = snprintf(line, sizeof(line), "armed %d %u %s\n", (int)getpid(), window, programPath);
    appendToRecordLog(line, length > 0 && (size_t)length < sizeof(line) ? (size_t)length : 0);
    firstWindow = window;
    recordPid = getpid();
    __atomic_store_n(&recordArmed, 1, __ATOMIC_RELEASE);
    --shimDepth;
    errno = savedErrno;
}

typedef struct
{
    unsigned int sequence;
} ShimVoidCookie;

ShimVoidCookie xcb_map_window(void *connection, uint32_t window)
{
    armAt(window);
    ShimVoidCookie (*real)(void *, uint32_t) = (ShimVoidCookie(*)(void *, uint32_t))next("xcb_map_window");
    return real(connection, window);
}

ShimVoidCookie xcb_unmap_window(void *connection, uint32_t window)
{
    if (__atomic_load_n(&recordArmed, __ATOMIC_ACQUIRE) && window == firstWindow && onMainThread())
        __atomic_store_n(&firstWindowGone, 1, __ATOMIC_RELEASE);
    ShimVoidCookie (*real)(void *, uint32_t) = (ShimVoidCookie(*)(void *, uint32_t))next("xcb_unmap_window");
    return real(connection, window);
}

ssize_t write(int fd, const void *buffer, size_t count)
{
    holdWrite("write", fd);
    recordDescriptor("write", fd);
    ssize_t (*real)(int, const void *, size_t) = (ssize_t(*)(int, const void *, size_t))next("write");
    return real(fd, buffer, count);
}

ssize_t pwrite(int fd, const void *buffer, size_t count, off_t offset)
{
    holdWrite("pwrite", fd);
    recordDescriptor("pwrite", fd);
    ssize_t (*real)(int, const void *, size_t, off_t) =
        (ssize_t(*)(int, const void *, size_t, off_t))next("pwrite");
    return real(fd, buffer, count, offset);
}

int fsync(int fd)
{
    holdDescriptor("fsync", fd);
    recordDescriptor("fsync", fd);
    int (*real)(int) = (int (*)(int))next("fsync");
    return real(fd);
}

int fdatasync(int fd)
{
    holdDescriptor("fdatasync", fd);
    recordDescriptor("fdatasync", fd);
    int (*real)(int) = (int (*)(int))next("fdatasync");
    return real(fd);
}

/* The last name of path, when that path lies inside TVX_SHIM_NAME_DIR; NULL otherwise. */
static const char *nameInRuledFolder(int folder, const char *path, char *full, size_t size)
{
    const char *ruled = getenv("TVX_SHIM_NAME_DIR");
    if (!ruled || !*ruled || !path || !pathAt(folder, path, full, size) || !insideFolder(ruled, full) ||
        strlen(full) <= strlen(ruled) + 1)
        return NULL;
    size_t end = strlen(full);
    while (end > 1 && full[end - 1] == '/')
        full[--end] = '\0';
    const char *slash = strrchr(full, '/');
    return slash ? slash + 1 : full;
}

static long ruledNameMax(void)
{
    const char *max = getenv("TVX_SHIM_NAME_MAX");
    return max && *max ? strtol(max, NULL, 10) : 0;
}

/* True, with errno set, when the folder of TVX_SHIM_NAME_DIR refuses path's name: too long, or
 * (creating) holding a character it does not take. */
static int refusesName(int folder, const char *path, int creating)
{
    const int savedErrno = errno;
    char full[PATH_MAX];
    const char *name = nameInRuledFolder(folder, path, full, sizeof(full));
    errno = savedErrno;
    if (!name)
        return 0;
    const long max = ruledNameMax();
    if (max > 0 && (long)strlen(name) > max) {
        errno = ENAMETOOLONG;
        return 1;
    }
    const char *refused = getenv("TVX_SHIM_NAME_REFUSED");
    if (creating && refused && *refused && strpbrk(name, refused)) {
        errno = EINVAL;
        return 1;
    }
    return 0;
}

/* The name limit of TVX_SHIM_NAME_DIR when path is that folder or lies inside it; 0 otherwise. */
static long ruledLimitAt(const char *path)
{
    const char *ruled = getenv("TVX_SHIM_NAME_DIR");
    char full[PATH_MAX];
    const int savedErrno = errno;
    const int resolved = ruled && *ruled && pathAt(AT_FDCWD, path, full, sizeof(full));
    errno = savedErrno;
    return resolved && insideFolder(ruled, full) ? ruledNameMax() : 0;
}

int rename(const char *from, const char *to)
{
    holdWhileStuck("rename", to);
    recordPath("rename", AT_FDCWD, to);
    if (refusesName(AT_FDCWD, to, 1))
        return -1;
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))next("rename");
    return real(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to)
{
    holdWhileStuck("renameat", to);
    recordPath("renameat", toDir, to);
    if (refusesName(toDir, to, 1))
        return -1;
    int (*real)(int, const char *, int, const char *) =
        (int (*)(int, const char *, int, const char *))next("renameat");
    return real(fromDir, from, toDir, to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned int flags)
{
    holdWhileStuck("renameat2", to);
    recordPath("renameat2", toDir, to);
    if (refusesName(toDir, to, 1))
        return -1;
    int (*real)(int, const char *, int, const char *, unsigned int) =
        (int (*)(int, const char *, int, const char *, unsigned int))next("renameat2");
    return real(fromDir, from, toDir, to, flags);
}

/* Every other call a file system can hold, recorded only (see the header). */

#define SHIM_REAL(type, name) ((type)next(#name))

static mode_t modeOf(int flags, va_list arguments)
{
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? (mode_t)va_arg(arguments, int) : 0;
}

int open(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    recordPath("open", AT_FDCWD, path);
    holdLookup("open", path);
    if (failsLookup(path) || refusesName(AT_FDCWD, path, (flags & O_CREAT) != 0))
        return -1;
    return SHIM_REAL(int (*)(const char *, int, ...), open)(path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    recordPath("open64", AT_FDCWD, path);
    holdLookup("open64", path);
    if (failsLookup(path) || refusesName(AT_FDCWD, path, (flags & O_CREAT) != 0))
        return -1;
    return SHIM_REAL(int (*)(const char *, int, ...), open64)(path, flags, mode);
}

int openat(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    recordPath("openat", folder, path);
    holdLookup("openat", path);
    if (failsLookup(path) || refusesName(folder, path, (flags & O_CREAT) != 0))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, int, ...), openat)(folder, path, flags, mode);
}

int openat64(int folder, const char *path, int flags, ...)
{
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    recordPath("openat64", folder, path);
    holdLookup("openat64", path);
    if (failsLookup(path) || refusesName(folder, path, (flags & O_CREAT) != 0))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, int, ...), openat64)(folder, path, flags, mode);
}

int creat(const char *path, mode_t mode)
{
    recordPath("creat", AT_FDCWD, path);
    if (refusesName(AT_FDCWD, path, 1))
        return -1;
    return SHIM_REAL(int (*)(const char *, mode_t), creat)(path, mode);
}

FILE *fopen(const char *path, const char *how)
{
    recordPath("fopen", AT_FDCWD, path);
    return SHIM_REAL(FILE * (*)(const char *, const char *), fopen)(path, how);
}

FILE *fopen64(const char *path, const char *how)
{
    recordPath("fopen64", AT_FDCWD, path);
    return SHIM_REAL(FILE * (*)(const char *, const char *), fopen64)(path, how);
}

int stat(const char *path, struct stat *status)
{
    recordPath("stat", AT_FDCWD, path);
    holdLookup("stat", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(const char *, struct stat *), stat)(path, status);
}

int stat64(const char *path, struct stat64 *status)
{
    recordPath("stat64", AT_FDCWD, path);
    holdLookup("stat64", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(const char *, struct stat64 *), stat64)(path, status);
}

int lstat(const char *path, struct stat *status)
{
    recordPath("lstat", AT_FDCWD, path);
    holdLookup("lstat", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(const char *, struct stat *), lstat)(path, status);
}

int lstat64(const char *path, struct stat64 *status)
{
    recordPath("lstat64", AT_FDCWD, path);
    holdLookup("lstat64", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(const char *, struct stat64 *), lstat64)(path, status);
}

int fstatat(int folder, const char *path, struct stat *status, int flags)
{
    recordPath("fstatat", folder, path);
    holdLookup("fstatat", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, struct stat *, int), fstatat)(folder, path, status, flags);
}

int fstatat64(int folder, const char *path, struct stat64 *status, int flags)
{
    recordPath("fstatat64", folder, path);
    holdLookup("fstatat64", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, struct stat64 *, int), fstatat64)(folder, path, status,
                                                                                  flags);
}

int statx(int folder, const char *path, int flags, unsigned int mask, struct statx *status)
{
    recordPath("statx", folder, path);
    holdLookup("statx", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, int, unsigned int, struct statx *),
                     statx)(folder, path, flags, mask, status);
}

int fstat(int fd, struct stat *status)
{
    recordDescriptor("fstat", fd);
    return SHIM_REAL(int (*)(int, struct stat *), fstat)(fd, status);
}

int fstat64(int fd, struct stat64 *status)
{
    recordDescriptor("fstat64", fd);
    return SHIM_REAL(int (*)(int, struct stat64 *), fstat64)(fd, status);
}

int statvfs(const char *path, struct statvfs *status)
{
    recordPath("statvfs", AT_FDCWD, path);
    const int result = SHIM_REAL(int (*)(const char *, struct statvfs *), statvfs)(path, status);
    const long limit = ruledLimitAt(path);
    if (result == 0 && limit > 0)
        status->f_namemax = (unsigned long)limit;
    return result;
}

int statvfs64(const char *path, struct statvfs64 *status)
{
    recordPath("statvfs64", AT_FDCWD, path);
    const int result = SHIM_REAL(int (*)(const char *, struct statvfs64 *), statvfs64)(path, status);
    const long limit = ruledLimitAt(path);
    if (result == 0 && limit > 0)
        status->f_namemax = (unsigned long)limit;
    return result;
}

int statfs(const char *path, struct statfs *status)
{
    recordPath("statfs", AT_FDCWD, path);
    const int result = SHIM_REAL(int (*)(const char *, struct statfs *), statfs)(path, status);
    const long limit = ruledLimitAt(path);
    if (result == 0 && limit > 0)
        status->f_namelen = limit;
    return result;
}

int statfs64(const char *path, struct statfs64 *status)
{
    recordPath("statfs64", AT_FDCWD, path);
    const int result = SHIM_REAL(int (*)(const char *, struct statfs64 *), statfs64)(path, status);
    const long limit = ruledLimitAt(path);
    if (result == 0 && limit > 0)
        status->f_namelen = limit;
    return result;
}

long pathconf(const char *path, int name)
{
    recordPath("pathconf", AT_FDCWD, path);
    const long limit = name == _PC_NAME_MAX ? ruledLimitAt(path) : 0;
    if (limit > 0)
        return limit;
    return SHIM_REAL(long (*)(const char *, int), pathconf)(path, name);
}

int access(const char *path, int how)
{
    recordPath("access", AT_FDCWD, path);
    holdLookup("access", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(const char *, int), access)(path, how);
}

int faccessat(int folder, const char *path, int how, int flags)
{
    recordPath("faccessat", folder, path);
    holdLookup("faccessat", path);
    if (failsLookup(path))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, int, int), faccessat)(folder, path, how, flags);
}

int euidaccess(const char *path, int how)
{
    recordPath("euidaccess", AT_FDCWD, path);
    return SHIM_REAL(int (*)(const char *, int), euidaccess)(path, how);
}

DIR *opendir(const char *path)
{
    recordPath("opendir", AT_FDCWD, path);
    holdLookup("opendir", path);
    if (failsLookup(path))
        return NULL;
    holdWhileFlagged("TVX_SHIM_HOLD_LIST_DIR", "opendir", path);
    return SHIM_REAL(DIR * (*)(const char *), opendir)(path);
}

struct dirent *readdir(DIR *folder)
{
    recordDescriptor("readdir", dirfd(folder));
    return SHIM_REAL(struct dirent * (*)(DIR *), readdir)(folder);
}

struct dirent64 *readdir64(DIR *folder)
{
    recordDescriptor("readdir64", dirfd(folder));
    return SHIM_REAL(struct dirent64 * (*)(DIR *), readdir64)(folder);
}

int mkdir(const char *path, mode_t mode)
{
    recordPath("mkdir", AT_FDCWD, path);
    holdLookup("mkdir", path);
    if (refusesName(AT_FDCWD, path, 1))
        return -1;
    return SHIM_REAL(int (*)(const char *, mode_t), mkdir)(path, mode);
}

int mkdirat(int folder, const char *path, mode_t mode)
{
    recordPath("mkdirat", folder, path);
    if (refusesName(folder, path, 1))
        return -1;
    return SHIM_REAL(int (*)(int, const char *, mode_t), mkdirat)(folder, path, mode);
}

int rmdir(const char *path)
{
    recordPath("rmdir", AT_FDCWD, path);
    return SHIM_REAL(int (*)(const char *), rmdir)(path);
}

int unlink(const char *path)
{
    recordPath("unlink", AT_FDCWD, path);
    holdLookup("unlink", path);
    return SHIM_REAL(int (*)(const char *), unlink)(path);
}

int unlinkat(int folder, const char *path, int flags)
{
    recordPath("unlinkat", folder, path);
    holdLookup("unlinkat", path);
    return SHIM_REAL(int (*)(int, const char *, int), unlinkat)(folder, path, flags);
}

int link(const char *from, const char *to)
{
    recordPath("link", AT_FDCWD, to);
    if (refusesName(AT_FDCWD, to, 1))
        return -1;
    return SHIM_REAL(int (*)(const char *, const char *), link)(from, to);
}

int symlink(const char *target, const char *path)
{
    recordPath("symlink", AT_FDCWD, path);
    if (refusesName(AT_FDCWD, path, 1))
        return -1;
    return SHIM_REAL(int (*)(const char *, const char *), symlink)(target, path);
}

ssize_t readlink(const char *path, char *buffer, size_t size)
{
    recordPath("readlink", AT_FDCWD, path);
    return SHIM_REAL(ssize_t(*)(const char *, char *, size_t), readlink)(path, buffer, size);
}

char *realpath(const char *path, char *resolved)
{
    recordPath("realpath", AT_FDCWD, path);
    return SHIM_REAL(char *(*)(const char *, char *), realpath)(path, resolved);
}

char *canonicalize_file_name(const char *path)
{
    recordPath("canonicalize_file_name", AT_FDCWD, path);
    return SHIM_REAL(char *(*)(const char *), canonicalize_file_name)(path);
}

int chmod(const char *path, mode_t mode)
{
    recordPath("chmod", AT_FDCWD, path);
    return SHIM_REAL(int (*)(const char *, mode_t), chmod)(path, mode);
}

int truncate(const char *path, off_t length)
{
    recordPath("truncate", AT_FDCWD, path);
    return SHIM_REAL(int (*)(const char *, off_t), truncate)(path, length);
}

int utimensat(int folder, const char *path, const struct timespec times[2], int flags)
{
    recordPath("utimensat", folder, path);
    return SHIM_REAL(int (*)(int, const char *, const struct timespec *, int), utimensat)(folder, path, times,
                                                                                          flags);
}

ssize_t read(int fd, void *buffer, size_t count)
{
    holdRead("read", fd);
    recordDescriptor("read", fd);
    return SHIM_REAL(ssize_t(*)(int, void *, size_t), read)(fd, buffer, count);
}

ssize_t pread(int fd, void *buffer, size_t count, off_t offset)
{
    holdRead("pread", fd);
    recordDescriptor("pread", fd);
    return SHIM_REAL(ssize_t(*)(int, void *, size_t, off_t), pread)(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void *buffer, size_t count, off64_t offset)
{
    holdRead("pread64", fd);
    recordDescriptor("pread64", fd);
    return SHIM_REAL(ssize_t(*)(int, void *, size_t, off64_t), pread64)(fd, buffer, count, offset);
}

int ftruncate(int fd, off_t length)
{
    recordDescriptor("ftruncate", fd);
    return SHIM_REAL(int (*)(int, off_t), ftruncate)(fd, length);
}

int fchmod(int fd, mode_t mode)
{
    recordDescriptor("fchmod", fd);
    return SHIM_REAL(int (*)(int, mode_t), fchmod)(fd, mode);
}

int futimens(int fd, const struct timespec times[2])
{
    recordDescriptor("futimens", fd);
    return SHIM_REAL(int (*)(int, const struct timespec *), futimens)(fd, times);
}

int flock(int fd, int operation)
{
    recordDescriptor("flock", fd);
    return SHIM_REAL(int (*)(int, int), flock)(fd, operation);
}

int syncfs(int fd)
{
    recordDescriptor("syncfs", fd);
    return SHIM_REAL(int (*)(int), syncfs)(fd);
}

void sync(void)
{
    if (recording()) {
        ++shimDepth;
        recordResolved("sync", "/ (every file system)");
        --shimDepth;
    }
    SHIM_REAL(void (*)(void), sync)();
}

void *dlopen(const char *file, int mode)
{
    const char *noTls = getenv("TVX_SHIM_NO_TLS");
    if (file && noTls && strcmp(noTls, "1") == 0 && (strstr(file, "libssl") || strstr(file, "libcrypto")))
        return NULL;
    void *(*real)(const char *, int) = (void *(*)(const char *, int))next("dlopen");
    return real(file, mode);
}

/* A library for tests only, preloaded (LD_PRELOAD) into a program whose syncs a test watches:
 * every fsync, fdatasync, syncfs and sync of the process is logged, and can be made slow (a
 * slow or busy disk) or the process's last act (a crash at that moment). Set by the environment:
 *   TVX_SYNC_LOG=<file>     one line per call: its name, a blank and the path of its file
 *   TVX_SYNC_DELAY_MS=<n>   each call waits n milliseconds before it syncs
 *   TVX_SYNC_KILL_AT=<n>    the n-th call kills the process (SIGKILL) instead of syncing
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static atomic_long g_calls;

static long envNumber(const char *name)
{
    const char *text = getenv(name);
    return text ? atol(text) : 0;
}

static void logCall(const char *call, int fd)
{
    const char *logPath = getenv("TVX_SYNC_LOG");
    if (!logPath || !*logPath)
        return;
    char link[64];
    char target[4096] = "";
    if (fd >= 0) {
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
    }
    char line[4200];
    const int length = snprintf(line, sizeof line, "%s %s\n", call, target);
    const int out = open(logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (out < 0)
        return;
    if (length > 0 && write(out, line, (size_t)length) < 0) {
        /* a lost line shows as a missing count */
    }
    close(out);
}

/* Counts the call; the call TVX_SYNC_KILL_AT names ends the process before it syncs. */
static void beforeSync(const char *call, int fd)
{
    const long n = atomic_fetch_add(&g_calls, 1) + 1;
    const long killAt = envNumber("TVX_SYNC_KILL_AT");
    if (killAt > 0 && n == killAt)
        kill(getpid(), SIGKILL);
    logCall(call, fd);
    const long delayMs = envNumber("TVX_SYNC_DELAY_MS");
    if (delayMs > 0) {
        struct timespec pause = {delayMs / 1000, (delayMs % 1000) * 1000000L};
        nanosleep(&pause, NULL);
    }
}

static void *next(const char *name)
{
    return dlsym(RTLD_NEXT, name);
}

int fsync(int fd)
{
    beforeSync("fsync", fd);
    int (*real)(int) = (int (*)(int))next("fsync");
    return real ? real(fd) : 0;
}

int fdatasync(int fd)
{
    beforeSync("fdatasync", fd);
    int (*real)(int) = (int (*)(int))next("fdatasync");
    return real ? real(fd) : 0;
}

int syncfs(int fd)
{
    beforeSync("syncfs", fd);
    int (*real)(int) = (int (*)(int))next("syncfs");
    return real ? real(fd) : 0;
}

void sync(void)
{
    beforeSync("sync", -1);
    void (*real)(void) = (void (*)(void))next("sync");
    if (real)
        real();
}

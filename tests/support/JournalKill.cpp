// Preloaded into the real program by tests: it counts the program's file operations on the
// journal of accepted outcomes (every name holding "bekleyenkayitlar": open, write, sync,
// rename, unlink, truncate) and kills the process with SIGKILL at the n-th one
// (DOVREK_KILL_AT=n), before it runs or, for a write with DOVREK_KILL_TEAR=1, after half of it.
// DOVREK_KILL_LOG names a file that gets one line per operation ("<n> <operation> <name>", the
// name of the file an operation on an open file is on, a rename's target then its source), so
// a test can learn the operations first and tell which file each is on (a copy being written
// anew, the journal, a folder whose name holds the word).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/types.h>
#include <unistd.h>

extern "C" {

#define MAX_FDS 4096

static char journalFds[MAX_FDS];
static char *journalNames[MAX_FDS];
static int operations;

static int isJournal(const char *path)
{
    return path && strstr(path, "bekleyenkayitlar") != NULL;
}

static int isJournalFd(int fd)
{
    return fd >= 0 && fd < MAX_FDS && journalFds[fd];
}

static const char *nameOf(int fd)
{
    return isJournalFd(fd) && journalNames[fd] ? journalNames[fd] : "";
}

static void forget(int fd)
{
    if (fd < 0 || fd >= MAX_FDS)
        return;
    journalFds[fd] = 0;
    free(journalNames[fd]);
    journalNames[fd] = NULL;
}

static void note(const char *what, const char *path)
{
    const char *log = getenv("DOVREK_KILL_LOG");
    if (!log)
        return;
    int (*realOpen)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, "open");
    ssize_t (*realWrite)(int, const void *, size_t) = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    const int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char line[2400];
    const int n = snprintf(line, sizeof line, "%d %s %s\n", operations, what, path ? path : "");
    if (n > 0)
        realWrite(fd, line, (size_t)(n < (int)sizeof line ? n : (int)sizeof line - 1));
    close(fd);
}

// Counts one operation; true when this one is the operation to die at.
static int dueAt(const char *what, const char *path)
{
    ++operations;
    note(what, path);
    const char *at = getenv("DOVREK_KILL_AT");
    return at && atoi(at) == operations;
}

static void die(void)
{
    kill(getpid(), SIGKILL);
    for (;;)
        pause();
}

static int openWith(const char *name, int dirfd, const char *path, int flags, mode_t mode)
{
    const int journal = isJournal(path);
    if (journal && dueAt("open", path))
        die();
    int fd;
    if (dirfd == -1) {
        int (*real)(const char *, int, ...) = (int (*)(const char *, int, ...))dlsym(RTLD_NEXT, name);
        fd = real(path, flags, mode);
    } else {
        int (*real)(int, const char *, int, ...) = (int (*)(int, const char *, int, ...))dlsym(RTLD_NEXT, name);
        fd = real(dirfd, path, flags, mode);
    }
    if (fd >= 0 && fd < MAX_FDS) {
        forget(fd);
        journalFds[fd] = (char)journal;
        if (journal)
            journalNames[fd] = strdup(path);
    }
    return fd;
}

#define MODE_ARG                                                                                                       \
    mode_t mode = 0;                                                                                                   \
    if (flags & (O_CREAT | O_TMPFILE)) {                                                                               \
        va_list ap;                                                                                                    \
        va_start(ap, flags);                                                                                           \
        mode = (mode_t)va_arg(ap, int);                                                                                \
        va_end(ap);                                                                                                    \
    }

int open(const char *path, int flags, ...)
{
    MODE_ARG
    return openWith("open", -1, path, flags, mode);
}

int open64(const char *path, int flags, ...)
{
    MODE_ARG
    return openWith("open64", -1, path, flags, mode);
}

int openat(int dirfd, const char *path, int flags, ...)
{
    MODE_ARG
    return openWith("openat", dirfd, path, flags, mode);
}

int openat64(int dirfd, const char *path, int flags, ...)
{
    MODE_ARG
    return openWith("openat64", dirfd, path, flags, mode);
}

ssize_t write(int fd, const void *buf, size_t count)
{
    ssize_t (*real)(int, const void *, size_t) = (ssize_t (*)(int, const void *, size_t))dlsym(RTLD_NEXT, "write");
    if (isJournalFd(fd) && dueAt("write", nameOf(fd))) {
        const char *tear = getenv("DOVREK_KILL_TEAR");
        if (tear && atoi(tear) == 1 && count > 1)
            real(fd, buf, count / 2);
        die();
    }
    return real(fd, buf, count);
}

int fsync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (isJournalFd(fd) && dueAt("fsync", nameOf(fd)))
        die();
    return real(fd);
}

int fdatasync(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
    if (isJournalFd(fd) && dueAt("fdatasync", nameOf(fd)))
        die();
    return real(fd);
}

int ftruncate(int fd, off_t length)
{
    int (*real)(int, off_t) = (int (*)(int, off_t))dlsym(RTLD_NEXT, "ftruncate");
    if (isJournalFd(fd) && dueAt("ftruncate", nameOf(fd)))
        die();
    return real(fd, length);
}

int close(int fd)
{
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");
    forget(fd);
    return real(fd);
}

int rename(const char *from, const char *to)
{
    int (*real)(const char *, const char *) = (int (*)(const char *, const char *))dlsym(RTLD_NEXT, "rename");
    if (isJournal(from) || isJournal(to)) {
        char both[2100];
        snprintf(both, sizeof both, "%s %s", to ? to : "", from ? from : "");
        if (dueAt("rename", both))
            die();
    }
    const int renamed = real(from, to);
    // A file open under the old name is the file at the new one from now on.
    if (renamed == 0 && from && to)
        for (int fd = 0; fd < MAX_FDS; ++fd)
            if (journalNames[fd] && strcmp(journalNames[fd], from) == 0) {
                free(journalNames[fd]);
                journalNames[fd] = strdup(to);
            }
    return renamed;
}

int unlink(const char *path)
{
    int (*real)(const char *) = (int (*)(const char *))dlsym(RTLD_NEXT, "unlink");
    if (isJournal(path) && dueAt("unlink", path))
        die();
    return real(path);
}

} // extern "C"

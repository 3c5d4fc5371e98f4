// Time stamps for the reply-to-labels figure of scripts/perf.sh, taken inside the program instead
// of under strace (which stops the process at every system call it reports). Loaded with
// LD_PRELOAD, it wraps send and recv (the link's socket calls) and writev, sendmsg and write (the
// calls that carry X requests to the server), notes the clock when each call returns, and keeps
// the notes in memory: nothing is written until the process ends (exit or _exit), so the calls
// being timed pay only a clock read (vDSO) and a few stores. The file named by REPLY_STAMPS_OUT
// gets one line per call: thread id, seconds (CLOCK_MONOTONIC), call, fd, result, and for send
// the first bytes sent in hex.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { MaxStamps = 1 << 18, HeadBytes = 12 };
enum Call { CallSend, CallRecv, CallWritev, CallSendmsg, CallWrite };
static const char* const CallNames[] = {"send", "recv", "writev", "sendmsg", "write"};

struct Stamp {
    struct timespec t;
    int tid, fd;
    long result;
    unsigned char call, headLen;
    unsigned char head[HeadBytes];
};

static struct Stamp stamps[MaxStamps];
static atomic_long used;
static atomic_int dumped;
static __thread int myTid;

static void note(enum Call call, int fd, long result, const void* head, size_t headLen) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    long i = atomic_fetch_add_explicit(&used, 1, memory_order_relaxed);
    if (i >= MaxStamps) return;
    if (myTid == 0) myTid = (int)syscall(SYS_gettid);
    struct Stamp* s = &stamps[i];
    s->t = t;
    s->tid = myTid;
    s->fd = fd;
    s->result = result;
    s->call = (unsigned char)call;
    s->headLen = (unsigned char)(headLen < HeadBytes ? headLen : HeadBytes);
    if (head && s->headLen) memcpy(s->head, head, s->headLen);
}

static void dump(void) {
    if (atomic_exchange(&dumped, 1)) return;
    const char* path = getenv("REPLY_STAMPS_OUT");
    if (!path) return;
    FILE* out = fopen(path, "w");
    if (!out) return;
    long n = atomic_load(&used);
    if (n > MaxStamps) n = MaxStamps;
    for (long i = 0; i < n; i++) {
        const struct Stamp* s = &stamps[i];
        fprintf(out, "%d %ld.%09ld %s %d %ld ", s->tid, (long)s->t.tv_sec, s->t.tv_nsec,
                CallNames[s->call], s->fd, s->result);
        for (int k = 0; k < s->headLen; k++) fprintf(out, "%02x", s->head[k]);
        fputc('-', out);
        fputc('\n', out);
    }
    fclose(out);
}

__attribute__((destructor)) static void atEnd(void) { dump(); }

#define REAL(name) \
    static __typeof__(name)* real_##name; \
    if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

ssize_t send(int fd, const void* buf, size_t len, int flags) {
    REAL(send);
    ssize_t r = real_send(fd, buf, len, flags);
    note(CallSend, fd, r, buf, r > 0 ? (size_t)r : 0);
    return r;
}

ssize_t recv(int fd, void* buf, size_t len, int flags) {
    REAL(recv);
    ssize_t r = real_recv(fd, buf, len, flags);
    note(CallRecv, fd, r, NULL, 0);
    return r;
}

ssize_t writev(int fd, const struct iovec* iov, int n) {
    REAL(writev);
    ssize_t r = real_writev(fd, iov, n);
    note(CallWritev, fd, r, NULL, 0);
    return r;
}

ssize_t sendmsg(int fd, const struct msghdr* msg, int flags) {
    REAL(sendmsg);
    ssize_t r = real_sendmsg(fd, msg, flags);
    note(CallSendmsg, fd, r, NULL, 0);
    return r;
}

ssize_t write(int fd, const void* buf, size_t len) {
    REAL(write);
    ssize_t r = real_write(fd, buf, len);
    note(CallWrite, fd, r, NULL, 0);
    return r;
}

// The program leaves through _exit, past the destructors.
void _exit(int code) {
    dump();
    syscall(SYS_exit_group, code);
    for (;;) {
    }
}

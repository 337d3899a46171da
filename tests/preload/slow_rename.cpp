// Preloaded into the command-line converter by test_cli_batch: every rename
// and link waits a moment before it happens, as on a slow shared folder,
// so that two converters that picked the same free name both reach the
// rename while the name is still free, every time rather than by chance.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

namespace {

void pause_a_moment()
{
    const timespec pause{0, 40 * 1000 * 1000};
    nanosleep(&pause, nullptr);
}

template <typename F>
F real(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

int renameat2(int olddirfd, const char *oldpath, int newdirfd, const char *newpath, unsigned int flags)
{
    using Fn = int (*)(int, const char *, int, const char *, unsigned int);
    static const Fn next = real<Fn>("renameat2");
    pause_a_moment();
    return next(olddirfd, oldpath, newdirfd, newpath, flags);
}

int rename(const char *oldpath, const char *newpath)
{
    using Fn = int (*)(const char *, const char *);
    static const Fn next = real<Fn>("rename");
    pause_a_moment();
    return next(oldpath, newpath);
}

int link(const char *oldpath, const char *newpath)
{
    using Fn = int (*)(const char *, const char *);
    static const Fn next = real<Fn>("link");
    pause_a_moment();
    return next(oldpath, newpath);
}

}  // extern "C"

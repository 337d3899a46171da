/*
 * Each fault is set up by a constructor that keeps the old state and taken back by the destructor,
 * so a fault lasts as long as its object's scope. The folder functions change permissions on disk
 * instead, which last until make_writable undoes them.
 */
#include "filefaults.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <csignal>

#ifdef __linux__
#include <sys/syscall.h>
#include <unistd.h>
#endif

bool set_age(const QString &path, int seconds)
{
    QFile f(path);
    return f.open(QIODevice::ReadWrite) &&
           f.setFileTime(QDateTime::currentDateTime().addSecs(-seconds), QFileDevice::FileModificationTime);
}

PermissionsCount::PermissionsCount()
{
#ifdef __linux__
    if (syscall(SYS_capget, &header_, saved_) != 0)
        return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    // Only the effective set shrinks; the permitted set keeps these capabilities, which lets the
    // destructor raise them again.
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
    active_ = syscall(SYS_capset, &header_, lowered) == 0;
#endif
}

PermissionsCount::~PermissionsCount()
{
#ifdef __linux__
    if (active_)
        syscall(SYS_capset, &header_, saved_);
#endif
}

AccessAsUser::AccessAsUser()
{
#ifdef __linux__
    // The system call itself: the C library's setresuid changes every thread.
    if (::getuid() == 0)
        changed_ = syscall(SYS_setresuid, uid_t(65534), uid_t(-1), uid_t(-1)) == 0;
#endif
}

AccessAsUser::~AccessAsUser()
{
#ifdef __linux__
    // The effective user id stayed 0, so the thread may still take its real id back.
    if (changed_)
        syscall(SYS_setresuid, uid_t(0), uid_t(-1), uid_t(-1));
#endif
}

#ifndef _WIN32

FileSizeLimit::FileSizeLimit(long long bytes)
{
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit lowered = saved_;
    // The hard limit stays, as an unprivileged process could not raise it again.
    lowered.rlim_cur = rlim_t(bytes);
    setrlimit(RLIMIT_FSIZE, &lowered);
}

FileSizeLimit::~FileSizeLimit()
{
    // The limit goes up before the old handler returns, so no write meets the low limit with
    // SIGXFSZ active.
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, old_handler_);
}

bool FileSizeLimit::available()
{
    return true;
}

#else

FileSizeLimit::FileSizeLimit(long long) {}

FileSizeLimit::~FileSizeLimit() {}

bool FileSizeLimit::available()
{
    return false;
}

#endif

bool make_read_only(const QString &folder)
{
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner))
        return false;
    // Ends on return: a caller running as root needs its own while it tests the folder.
    const PermissionsCount count;
    QFile probe(QDir(folder).filePath(QStringLiteral(".write-probe")));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        make_writable(folder);
        return false;
    }
    return true;
}

bool make_writable(const QString &folder)
{
    return QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

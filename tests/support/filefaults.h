// Making file operations fail as they fail for users: permission bits that
// count even for root, a disk that fills up, files that look old.
#pragma once

#include <QString>

#ifndef _WIN32
#include <sys/resource.h>
#endif
#ifdef __linux__
#include <linux/capability.h>
#endif

// Sets a file's modification time `seconds` into the past. False on failure.
bool set_age(const QString &path, int seconds);

// While it lives, the permission bits of files count for this thread even
// when the tests run as root: the capabilities that pass them by leave the
// thread's effective set, and come back afterwards. Nothing changes for
// other users.
class PermissionsCount {
public:
    PermissionsCount();
    ~PermissionsCount();
    PermissionsCount(const PermissionsCount &) = delete;
    PermissionsCount &operator=(const PermissionsCount &) = delete;

private:
#ifdef __linux__
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2] = {};
    bool active_ = false;
#endif
};

// While it lives, access() on this thread (behind QFileInfo::exists and
// isWritable) answers for an unprivileged user when the tests run as root:
// it asks for the real user, and for root it grants what root's capabilities
// could take up again, so the thread's real user id changes meanwhile (its
// group stays root's): that user must be able to reach the files in
// question. New
// threads take the change along: start none while it lives. Nothing changes
// for other users.
class AccessAsUser {
public:
    AccessAsUser();
    ~AccessAsUser();
    AccessAsUser(const AccessAsUser &) = delete;
    AccessAsUser &operator=(const AccessAsUser &) = delete;

private:
    bool changed_ = false;
};

// While it lives, no file of this process may grow past `bytes`: a write
// beyond fails (EFBIG) as on a full disk, instead of raising SIGXFSZ.
// Windows has no such limit: there it changes nothing.
class FileSizeLimit {
public:
    explicit FileSizeLimit(long long bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;

    // Whether a test can make a full disk this way on this system.
    static bool available();

private:
#ifndef _WIN32
    struct rlimit saved_ = {};
    void (*old_handler_)(int) = nullptr;
#endif
};

// Why a test of a full disk is skipped where FileSizeLimit cannot make one.
constexpr const char *NO_FULL_DISK = "Windows has no per-process file size limit to make a full disk with";

// Makes `folder` refuse new files, as a folder whose permissions forbid
// writing does for its user. False when this user could still write there
// (Windows ignores a folder's read-only attribute; root and Wine's root
// write anyway): the test then has no refusing folder to work with. Undo
// with make_writable.
bool make_read_only(const QString &folder);
bool make_writable(const QString &folder);

// Why a test of a refusing folder is skipped where make_read_only fails.
constexpr const char *NO_READ_ONLY_FOLDER =
    "this user writes into a read-only folder (on Windows the read-only attribute does not bind folders)";

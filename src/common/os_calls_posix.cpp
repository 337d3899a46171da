// The system calls of os_calls.h on POSIX systems (Linux, macOS).
#include "common/os_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <cstdio>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

std::FILE *open_for_append(const std::string &name)
{
    return std::fopen(name.c_str(), "ab");
}

void end_process_now(int code)
{
    // Skips atexit handlers as well as static destructors, and buffered stdio output may be lost.
    std::_Exit(code);
}

void allow_window_to_come_forward()
{
}

std::string program_path()
{
#if defined(__linux__)
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", &buffer[0], buffer.size());
    // readlink adds no terminator and cuts a long path silently. A result that fills all 4096
    // bytes may be cut, so it counts as unknown and the empty string is returned.
    if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
#endif
    return std::string();
}

bool set_environment(const std::string &name, const std::string &value, std::string &error)
{
    // The final 1 lets the call replace a value that is already set.
    if (::setenv(name.c_str(), value.c_str(), 1) != 0) {
        error = std::strerror(errno);
        return false;
    }
    return true;
}

std::string current_user()
{
    return std::to_string(::getuid());
}

bool local_sockets_are_files()
{
    return true;
}

bool is_private_folder(const std::string &path)
{
    struct stat st {};
    // lstat does not follow links, so a link to a private folder is refused.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // The mask 077 covers all group and other bits: mode 0700 leaves 0 and passes, 0750 leaves 050
    // and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

int make_private_folder(const std::string &path)
{
    // EEXIST counts as success even if the existing entry is not a folder, so the caller has to
    // test it with is_private_folder.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

std::FILE *open_for_rewrite(const std::string &name, int &error)
{
    // "rb+" neither creates nor truncates. Only a missing file leads to "wb"; other errors, such
    // as a refused permission, are reported.
    std::FILE *file = std::fopen(name.c_str(), "rb+");
    if (!file && errno == ENOENT)
        file = std::fopen(name.c_str(), "wb");
    if (!file) {
        error = errno;
        return nullptr;
    }
    struct stat st {};
    if (::fstat(::fileno(file), &st) != 0 || (st.st_size > 0 && ::ftruncate(::fileno(file), 0) != 0)) {
        // Saved before fclose, which may change errno.
        error = errno;
        std::fclose(file);
        return nullptr;
    }
    return file;
}

long long file_position(std::FILE *file)
{
    return ftello(file);
}

void keep_freed_memory(int map_bytes, int trim_bytes)
{
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, map_bytes);
    mallopt(M_TRIM_THRESHOLD, trim_bytes);
#else
    (void)map_bytes;
    (void)trim_bytes;
#endif
}

NoReplaceRename rename_no_replace(const std::string &from, const std::string &to, bool use_renameat2, int &error)
{
    const char *src = from.c_str();
    const char *dst = to.c_str();
#if defined(__linux__)
    if (use_renameat2 && ::renameat2(AT_FDCWD, src, AT_FDCWD, dst, RENAME_NOREPLACE) == 0)
        return NoReplaceRename::Done;
    // errno still comes from renameat2 here. When use_renameat2 is false, the short circuit keeps
    // a stale errno from being read.
    if (use_renameat2 && errno == EEXIST)
        return NoReplaceRename::Taken;
    // These three codes mean that the kernel or file system lacks this kind of rename, so the hard
    // link below gets its turn. Other errors are final.
    if (use_renameat2 && errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = errno;
        return NoReplaceRename::Failed;
    }
    // A file system without no-replace renames: a hard link claims the name
    // atomically as well.
    if (::link(src, dst) == 0) {
        ::unlink(src);
        return NoReplaceRename::Done;
    }
    if (errno == EEXIST)
        return NoReplaceRename::Taken;
    // link reports a file system without hard links through one of these codes, so they lead to
    // Unsupported rather than Failed.
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP) {
        error = errno;
        return NoReplaceRename::Failed;
    }
    // No hard links either (some network and FAT file systems).
    return NoReplaceRename::Unsupported;
#elif defined(__APPLE__)
    (void)use_renameat2;
    if (::renamex_np(src, dst, RENAME_EXCL) == 0)
        return NoReplaceRename::Done;
    if (errno == EEXIST)
        return NoReplaceRename::Taken;
    // Here too, a rename the file system does not offer is told apart from one it refused.
    if (errno != ENOTSUP && errno != EINVAL) {
        error = errno;
        return NoReplaceRename::Failed;
    }
    return NoReplaceRename::Unsupported;
#else
    (void)src;
    (void)dst;
    (void)use_renameat2;
    (void)error;
    return NoReplaceRename::Unsupported;
#endif
}

MoveOutcome move_without_replacing(const std::string &, const std::string &, std::string &error)
{
    error = "not a Windows system";
    return MoveOutcome::Failed;
}

long folder_name_max(const std::string &folder)
{
    // pathconf gives -1 both for an error and for no fixed limit.
    return ::pathconf(folder.c_str(), _PC_NAME_MAX);
}

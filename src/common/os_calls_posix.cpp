// The system calls of os_calls.h on POSIX systems (Linux, macOS).
#include "common/os_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

std::FILE *open_for_append(const std::string &name)
{
    return std::fopen(name.c_str(), "ab");
}

void end_process_now(int code)
{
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
    if (n > 0 && static_cast<size_t>(n) < buffer.size()) {
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }
#endif
    return std::string();
}

bool set_environment(const std::string &name, const std::string &value, std::string &error)
{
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
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

int make_private_folder(const std::string &path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return errno;
    return 0;
}

long folder_name_max(const std::string &folder)
{
    return ::pathconf(folder.c_str(), _PC_NAME_MAX);
}

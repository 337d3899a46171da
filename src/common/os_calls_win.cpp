// The system calls of os_calls.h on Windows.
#include "common/os_calls.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <share.h>

#include <vector>

namespace {

std::wstring wide(const std::string &utf8)
{
    if (utf8.empty())
        return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string utf8(const wchar_t *text, size_t length)
{
    if (length == 0)
        return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

std::FILE *open_for_append(const std::string &name)
{
    const std::wstring w = wide(name);
    if (w.empty())
        return nullptr;
    return _wfsopen(w.c_str(), L"ab", _SH_DENYNO);
}

void end_process_now(int code)
{
    // ExitProcess (where std::_Exit ends) would still run every DLL's
    // detach code, under locks that abandoned threads may hold.
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
    std::_Exit(code);  // not reached
}

std::string program_path()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return std::string();
        if (n < buffer.size())
            return utf8(buffer.data(), n);
        if (buffer.size() >= 32768)
            return std::string();
        buffer.resize(buffer.size() * 2);
    }
}

void allow_window_to_come_forward()
{
    AllowSetForegroundWindow(ASFW_ANY);
}

MoveOutcome move_without_replacing(const std::string &from, const std::string &to, std::string &error)
{
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return MoveOutcome::Moved;
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS)
        return MoveOutcome::Taken;
    char *buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD n = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                   reinterpret_cast<char *>(&buffer), 0, nullptr);
    error = n ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer)
        LocalFree(buffer);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == '.'))
        error.pop_back();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? MoveOutcome::SourceGone
                                                                       : MoveOutcome::Failed;
}

bool set_environment(const std::string &name, const std::string &value, std::string &error)
{
    const std::wstring wname = wide(name);
    const std::wstring wvalue = wide(value);
    // The C runtime's copy and the process's own block together.
    const errno_t result = _wputenv_s(wname.c_str(), wvalue.c_str());
    if (result != 0) {
        error = std::strerror(result);
        return false;
    }
    return true;
}

std::string current_user()
{
    // What the environment names: the domain (or the machine) and the
    // user, as Windows tells accounts apart.
    auto variable = [](const wchar_t *name) {
        const wchar_t *value = _wgetenv(name);
        return value ? utf8(value, std::wcslen(value)) : std::string();
    };
    return variable(L"USERDOMAIN") + "\\" + variable(L"USERNAME");
}

bool local_sockets_are_files()
{
    return false;
}

bool is_private_folder(const std::string &)
{
    return false;
}

int make_private_folder(const std::string &)
{
    return ENOSYS;
}

std::FILE *open_for_rewrite(const std::string &name, int &error)
{
    std::FILE *file = _wfopen(wide(name).c_str(), L"wb");
    if (!file)
        error = errno;
    return file;
}

long long file_position(std::FILE *file)
{
    return _ftelli64(file);
}

void keep_freed_memory(int, int)
{
}

NoReplaceRename rename_no_replace(const std::string &, const std::string &, bool, int &)
{
    // A move without MOVEFILE_REPLACE_EXISTING never replaces either; the
    // caller's QFile::rename makes it.
    return NoReplaceRename::Unsupported;
}

long folder_name_max(const std::string &)
{
    return -1;
}

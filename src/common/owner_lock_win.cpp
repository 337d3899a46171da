// The owner lock on Windows: LockFileEx on one byte far beyond any data, on
// a handle that shares reading, writing and deleting (owner_lock.h).
#include "common/owner_lock.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace owner_lock {

namespace {

// The locked byte: far beyond the end of any file this program writes, so
// that the lock never stands in the way of reading or writing its data.
constexpr DWORD LOCK_OFFSET_LOW = 0xFFFFFFFEu;
constexpr DWORD LOCK_OFFSET_HIGH = 0x7FFFFFFFu;

bool lock_handle(HANDLE h)
{
    OVERLAPPED at = {};
    at.Offset = LOCK_OFFSET_LOW;
    at.OffsetHigh = LOCK_OFFSET_HIGH;
    return LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

std::string win_error_text(DWORD code)
{
    char *buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    DWORD n = FormatMessageA(flags, nullptr, code, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                             reinterpret_cast<char *>(&buffer), 0, nullptr);
    if (n == 0)
        n = FormatMessageA(flags, nullptr, code, 0, reinterpret_cast<char *>(&buffer), 0, nullptr);
    std::string text = n ? std::string(buffer, n) : "error " + std::to_string(code);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    return text;
}

HANDLE open_shared(const NativePath &path, DWORD disposition)
{
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

std::intptr_t held_by(HANDLE h)
{
    return reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

void OwnerLock::release()
{
    if (handle_ != NO_HANDLE)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = NO_HANDLE;
}

OwnerLock OwnerLock::create(const NativePath &path, std::string &error, bool *exists)
{
    OwnerLock lock;
    if (exists)
        *exists = false;
    HANDLE h = open_shared(path, CREATE_NEW);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (exists)
            *exists = code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS;
        error = win_error_text(code);
        return lock;
    }
    if (!lock_handle(h)) {
        error = win_error_text(GetLastError());
        CloseHandle(h);
        DeleteFileW(path.c_str());
        return lock;
    }
    lock.handle_ = held_by(h);
    return lock;
}

OwnerLock::Probe OwnerLock::take(const NativePath &path, OwnerLock &out)
{
    out.release();
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Probe::Missing;
    if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
        return Probe::Missing;
    HANDLE h = open_shared(path, OPEN_EXISTING);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND ? Probe::Missing : Probe::Unknown;
    }
    if (!lock_handle(h)) {
        const DWORD code = GetLastError();
        CloseHandle(h);
        return code == ERROR_LOCK_VIOLATION || code == ERROR_IO_PENDING ? Probe::Held : Probe::Unknown;
    }
    out.handle_ = held_by(h);
    return Probe::Free;
}

}  // namespace owner_lock

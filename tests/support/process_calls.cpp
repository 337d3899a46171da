/*
 * Wraps the system calls behind stopping, pausing, linking and measuring processes, with one set
 * of definitions for Windows and one for Unix under the same names. The interface uses plain
 * types, so callers need no system headers. What a platform lacks is still defined there and
 * returns a fixed answer: send_signal is false on Windows, send_console_break false on Unix.
 */
#include "process_calls.h"

#if defined(_WIN32)
#include <windows.h>

#include <psapi.h>
#include <tlhelp32.h>

#include <string>
#else
#include <sys/resource.h>
#include <cerrno>
#include <csignal>
#include <signal.h>
#include <sys/types.h>
#endif

namespace test_process {

#if defined(_WIN32)

namespace {

// Windows pauses a program here thread by thread. The result is true only if at least one thread
// was changed and none failed; after a failure the other threads are still tried, so false can
// leave the program partly paused.
bool each_thread(long long pid, bool suspend_it)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    bool any = false;
    bool ok = true;
    THREADENTRY32 entry;
    // Thread32First fails unless the size is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        // The snapshot holds the threads of the whole system, whatever process id it was given.
        if (static_cast<long long>(entry.th32OwnerProcessID) != pid)
            continue;
        HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID);
        if (!thread) {
            ok = false;
            continue;
        }
        const DWORD result = suspend_it ? SuspendThread(thread) : ResumeThread(thread);
        // Any other result is the thread's earlier suspend count. Suspends add up: after two, a
        // thread runs again only after two resumes.
        if (result == static_cast<DWORD>(-1))
            ok = false;
        else
            any = true;
        CloseHandle(thread);
    }
    CloseHandle(snapshot);
    return ok && any;
}

}  // namespace

bool send_signal(long long, int)
{
    return false;
}

bool send_console_break(long long pid)
{
    // The id names a process group, so it must be that of a program started with
    // new_process_group_flag on this console.
    return GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, static_cast<DWORD>(pid)) != 0;
}

bool ensure_console()
{
    // A program started without one (by a test runner, through pipes) gets
    // a console of its own, which the programs it starts then share; one
    // that has a console keeps it (AllocConsole then fails).
    return GetConsoleWindow() != nullptr || AllocConsole() != 0 || GetLastError() == ERROR_ACCESS_DENIED;
}

bool suspend(long long pid)
{
    return each_thread(pid, true);
}

bool resume(long long pid)
{
    return each_thread(pid, false);
}

namespace {

std::wstring wide(const char *utf8)
{
    // The length -1 makes the count include the closing zero: "ab" gives 3, and the text is cut
    // back to 2 below.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, nullptr, 0);
    if (n <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8, -1, &text[0], n);
    text.resize(static_cast<size_t>(n - 1));
    return text;
}

}  // namespace

bool make_symbolic_link(const char *target, const char *link, bool folder)
{
    // 0x2: SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE (developer mode).
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | 0x2;
    // Windows takes the link first and then the target, the reverse of symlink.
    return CreateSymbolicLinkW(wide(link).c_str(), wide(target).c_str(), flags) != 0;
}

bool under_wine()
{
    // Wine's ntdll exports this function; the one in Windows does not.
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

long long peak_memory_kib()
{
    PROCESS_MEMORY_COUNTERS counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return -1;
    return static_cast<long long>(counters.PeakWorkingSetSize / 1024);
}

int no_such_file_code()
{
    return ERROR_FILE_NOT_FOUND;
}

int access_denied_code()
{
    return ERROR_ACCESS_DENIED;
}

unsigned long new_process_group_flag()
{
    return CREATE_NEW_PROCESS_GROUP;
}

#else

bool send_signal(long long pid, int signal)
{
    // True means that the signal was sent, not that the program has acted on it.
    return ::kill(static_cast<pid_t>(pid), signal) == 0;
}

bool send_console_break(long long)
{
    return false;
}

bool ensure_console()
{
    return true;
}

bool suspend(long long pid)
{
    // SIGSTOP cannot be caught or ignored, so the program needs no handling of its own.
    return send_signal(pid, SIGSTOP);
}

bool resume(long long pid)
{
    return send_signal(pid, SIGCONT);
}

bool make_symbolic_link(const char *target, const char *link, bool)
{
    return ::symlink(target, link) == 0;
}

bool under_wine()
{
    return false;
}

long long peak_memory_kib()
{
    struct rusage usage = {};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return -1;
    return static_cast<long long>(usage.ru_maxrss);  // KiB on Linux
}

int no_such_file_code()
{
    return ENOENT;
}

int access_denied_code()
{
    return EACCES;
}

unsigned long new_process_group_flag()
{
    // No bits, so adding it to a set of flags changes nothing.
    return 0;
}

#endif

}  // namespace test_process

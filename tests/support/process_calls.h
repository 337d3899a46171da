// Calls into the system about other processes, for the tests. Plain C++ (no
// Qt), so that the Windows side builds with any Windows tool chain.
#pragma once

namespace test_process {

// Sends a console Ctrl+Break to the process group of `pid` (Windows), or
// `signal` to `pid` (Unix). False when the system refused.
bool send_signal(long long pid, int signal);
bool send_console_break(long long pid);
// Makes sure that this process has a console, which a console event needs
// (Windows). False when it cannot have one.
bool ensure_console();

// Suspends, or resumes, every thread of process `pid` (Windows: its threads;
// Unix: SIGSTOP and SIGCONT). False when the system refused.
bool suspend(long long pid);
bool resume(long long pid);

// The highest memory this process has held in RAM so far, in KiB
// (Windows: the peak working set; Unix: the peak resident set). -1 when
// the system does not tell.
long long peak_memory_kib();

// Makes `link` (UTF-8) a symbolic link to `target` (UTF-8), a folder's
// link when `folder`. False when the system refused (Windows lets only
// some users make them).
bool make_symbolic_link(const char *target, const char *link, bool folder);

// True when this Windows program runs under Wine (false elsewhere).
bool under_wine();

// The system's codes for a missing file and a refused access, as its calls
// give them (GetLastError on Windows, errno on Unix).
int no_such_file_code();
int access_denied_code();

// The value of CREATE_NEW_PROCESS_GROUP (0 outside Windows).
unsigned long new_process_group_flag();

}  // namespace test_process

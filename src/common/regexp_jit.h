// Qt's regular expressions on Windows builds.
#pragma once

// Qt compiles a regular expression to machine code (PCRE2's JIT) and keeps
// that code's stack in a thread_local object, one per thread that matched.
// MinGW's GCC emulates thread-local storage and frees a thread's copy before
// that object's destructor runs, so a worker thread that matched crashes as
// it ends, and a process can hang in its DLL detach code. On Windows this
// turns the JIT off for the whole process (Qt then interprets the pattern:
// the same matches, a little slower), which covers Qt's own uses of regular
// expressions too. Call it first thing in main, before any regular
// expression is matched (Qt reads the setting once). Does nothing elsewhere.
void keep_regexp_jit_off();

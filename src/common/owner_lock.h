// A lock that a running program holds on one of its own files, so that
// another program can tell the files of a program that has ended (killed,
// crashed, power lost) from those of one that still runs. The system lets
// go of the lock when the holder ends in any way, kill -9 included, so no
// process identifier is stored or compared. Plain C++ and the platform's
// calls only, so that it builds without Qt: owner_lock_posix.cpp and
// owner_lock_win.cpp (the build takes one), owner_lock.cpp for both.
//
// POSIX: flock() on a descriptor opened with close-on-exec. An flock lock
// belongs to the open file, not to the process, so other descriptors that
// the program opens on the same file and closes again (the PDF writer
// opening the file by name) leave it in place, and it stays with the file
// across a rename. Windows: LockFileEx on one byte far beyond any data, on a
// handle that shares reading, writing and deleting, so that the file can
// still be written, renamed and removed while the lock is held.
#pragma once

#include "common/native_path.h"

#include <cstdint>
#include <string>

namespace owner_lock {

using NativePath = ::NativePath;

class OwnerLock {
public:
    OwnerLock() = default;
    ~OwnerLock();
    OwnerLock(OwnerLock &&other) noexcept;
    OwnerLock &operator=(OwnerLock &&other) noexcept;
    OwnerLock(const OwnerLock &) = delete;
    OwnerLock &operator=(const OwnerLock &) = delete;

    // Creates a new, empty file at `path` (never one that exists) and
    // holds it. On failure the result holds nothing and `error` says why
    // (`exists` is set when something stood at the path).
    static OwnerLock create(const NativePath &path, std::string &error, bool *exists = nullptr);

    enum class Probe {
        Free,     // nobody held the file; the result holds it now
        Held,     // a running program holds it
        Missing,  // nothing there, or not a regular file
        Unknown,  // it could not be opened or locked: no answer
    };
    // Takes the lock of the existing regular file at `path` when nobody
    // holds it, without waiting. Links are not followed.
    static Probe take(const NativePath &path, OwnerLock &out);

    bool held() const;
    // Lets go of the lock (the file stays).
    void release();

private:
    // What holds the lock: the file descriptor (POSIX) or the HANDLE
    // (Windows), NO_HANDLE when nothing is held.
    static constexpr std::intptr_t NO_HANDLE = -1;
    std::intptr_t handle_ = NO_HANDLE;
};

// A leftover younger than this may be a file whose maker has just created
// it and not yet taken its lock: cleanups leave it alone.
constexpr int FRESH_FILE_SECONDS = 10;

// True when flock() failing with `code` means that the file system has no
// advisory locks (ENOLCK, EINVAL, and both ENOTSUP and EOPNOTSUPP: one
// number on Linux, two on macOS, whose flock answers ENOTSUP).
bool locks_unsupported(int code);

}  // namespace owner_lock

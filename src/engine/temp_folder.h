// A conversion's temporary folder in the platform's temporary area, held by
// the program while the conversion runs, so that the leftover cleanup of
// another program (or of this one's next start) can tell a folder whose
// program has ended from one in use.
#pragma once

#include "common/owner_lock.h"

#include <QString>

namespace epub2pdf {

namespace engine {

class TempFolder {
public:
    // Makes a fresh folder "vellumark-XXXXXX", private to the user where the
    // platform allows, and holds the lock of the file ".owner" inside it.
    // Throws std::runtime_error when it cannot.
    TempFolder();
    // Lets go of the lock, then removes the folder with all it holds.
    ~TempFolder();
    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    QString path() const { return path_; }

private:
    QString path_;
    owner_lock::OwnerLock lock_;
};

}  // namespace engine

}  // namespace epub2pdf

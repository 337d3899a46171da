// The staging file: the one file that a conversion writes in the output
// folder before its PDF is put in place under its name. Its name is short
// and of fixed length whatever the book's name (".vellumark-1a2b3c4d.part"),
// and the program holds it (owner_lock.h) for as long as it may need it, so
// that the leftover cleanup of another program never takes it.
#pragma once

#include "common/owner_lock.h"

#include <QString>

// True for a file name of the staging form.
bool is_staging_name(const QString &file_name);

class StagingFile {
public:
    // Makes a new, empty staging file in `folder`. When it cannot,
    // isValid() is false and error() says why.
    explicit StagingFile(const QString &folder);
    // Removes the file unless it was placed or kept.
    ~StagingFile();
    StagingFile(const StagingFile &) = delete;
    StagingFile &operator=(const StagingFile &) = delete;

    bool isValid() const { return lock_.held(); }
    QString path() const { return path_; }
    QString error() const { return error_; }

    // The file has been moved to its final name: nothing is left to remove.
    // The lock goes with this object.
    void placed() { placed_ = true; }
    // The file stays under its staging name, held until the program ends:
    // a finished PDF that could not be put in place.
    void keep();

private:
    QString path_;
    QString error_;
    owner_lock::OwnerLock lock_;
    bool placed_ = false;
};

// True when a new file can be made in `folder` (it is made and removed
// again); otherwise `why` says what stands in the way. Permission bits and
// access lists are not read: only the attempt tells the truth on every file
// system.
bool can_write_in(const QString &folder, QString *why = nullptr);

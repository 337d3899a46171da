// The output folder made again when it has gone, with the reason when it
// cannot be.
#pragma once

#include <QString>

// Why a folder could not be made: a sentence with "%1" for `path`, the place
// in the way. english() is for the log, translated() for the user.
struct FolderProblem {
    const char *text = nullptr;
    QString path;

    QString english() const;
    QString translated() const;
};

// Makes `folder`, with any missing parent folders, unless it is a folder
// already. Returns false, with the reason in `problem`, when it cannot be
// made; never makes the folder of a disk or share that is not mounted
// (the first missing folder directly in /media/USER, /run/media/USER, /mnt
// or /Volumes), and says so of a drive that is not there (Windows' "X:").
bool make_folder(const QString &folder, FolderProblem *problem);

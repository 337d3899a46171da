// References inside the book joined to the folder they stand in, the
// pictures left in the archive counting as files that are there.
#pragma once

#include <QString>

namespace epub2pdf {

namespace engine {

class ArchivePictures;

// While it lives, join_ref on this thread counts the pictures left in
// `pictures` as files that are there.
class ArchiveScope {
public:
    explicit ArchiveScope(const ArchivePictures *pictures);
    ~ArchiveScope();
    ArchiveScope(const ArchiveScope &) = delete;
    ArchiveScope &operator=(const ArchiveScope &) = delete;

    static const ArchivePictures *current();

private:
    const ArchivePictures *previous_;
};

// `folder` joined with `ref`. When the result names no file, the
// percent-decoded reference is tried once (hrefs are URLs: a blank is %20);
// if that names a file it is returned instead. The result is cleaned of
// "." and ".." steps.
QString join_ref(const QString &folder, const QString &ref);

}  // namespace engine

}  // namespace epub2pdf

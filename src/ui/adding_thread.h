// The adding thread: reads the books of one batch into records, for the
// controller to list (UIConvert::addFiles).
#pragma once

#include "book_record.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// One book as a record: metadata and cover thumbnail (written into
// `coverdir`, named by the MD5 of the path) from the engine; a book that
// cannot be read still gives a record, titled by its file's stem.
ItemDataPtr read_book_record(const QString &path, const QString &coverdir);

// Reads one book of a batch into a record (read_book_record, or a test's).
using BookReader = ItemDataPtr (*)(const QString &path, const QString &coverdir);

// Body of an adding thread: reads each book with `read`, up to four at once
// (one a core), and hands the records over with `emit_meta` strictly in the
// order of `paths`, with the batch's progress in percent (exactly 100 for
// the last). Once `stop` is set it reads no further book and hands nothing
// more over; it returns when its readers have ended.
void th_add_files(const QStringList &paths, const QString &coverdir, const std::atomic_bool &stop,
                  BookReader read, const std::function<void(ItemDataPtr, double)> &emit_meta);

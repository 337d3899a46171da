// The record of one listed book, shared by the list's controller, its model,
// its painter and the conversion workers.
#pragma once

#include "engine/failure.h"

#include <QList>
#include <QMetaType>
#include <QString>

#include <memory>

// One listed book. Records are shared (std::shared_ptr) between the
// controller's list, the model, the painter and a run's queue, so a record
// keeps its identity for as long as anything refers to it.
struct ItemData {
    static constexpr int STATUS_NORMAL = 0;  // not converted since it was added
    static constexpr int STATUS_OK = 1;      // the last conversion left a file at dstpath
    static constexpr int STATUS_FAILED = 2;  // the last conversion left no file at dstpath

    QString filepath;  // the EPUB file's path exactly as added
    QString title;
    QString author;
    QString cover = QStringLiteral(":/images/cover.png");
    int status = STATUS_NORMAL;
    QString dstpath;          // output PDF of the last conversion (may not exist)
    QString error;            // why the last conversion failed, as the log says it
    epub2pdf::Failure failure;  // the same in parts; empty when only `error` tells
    bool converting = false;  // set from a run's start until this book is done
    // Progress of the book in hand (a run's worker has taken it): pages of
    // its PDF written of pagesTotal, which is 0 until the engine knows it.
    bool inHand = false;
    int pagesDone = 0;
    int pagesTotal = 0;

    // Image of the status: empty for STATUS_NORMAL.
    QString status_icon() const;
};

using ItemDataPtr = std::shared_ptr<ItemData>;
using ItemDatas = QList<ItemDataPtr>;

Q_DECLARE_METATYPE(ItemDataPtr)

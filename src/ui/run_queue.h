// The queue of one conversion run.
#pragma once

#include "book_record.h"

#include <QMutex>
#include <QQueue>
#include <QWaitCondition>

// Filled on the GUI thread before the worker starts, taken from by the
// worker. take() waits while the queue is empty and returns null once
// stop() has been called.
class RunQueue {
public:
    void put(const ItemDataPtr &item);
    ItemDataPtr take();
    void stop();

private:
    QMutex mutex_;
    QWaitCondition ready_;
    QQueue<ItemDataPtr> items_;
    bool stopped_ = false;
};

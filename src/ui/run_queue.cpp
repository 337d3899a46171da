/*
 * A blocking first-in, first-out handover; one mutex guards both the records and the stop flag.
 */
#include "run_queue.h"

void RunQueue::put(const ItemDataPtr &item)
{
    QMutexLocker lock(&mutex_);
    items_.enqueue(item);
    ready_.wakeOne();
}

ItemDataPtr RunQueue::take()
{
    QMutexLocker lock(&mutex_);
    while (items_.isEmpty() && !stopped_)
        ready_.wait(&mutex_);
    // Stop wins over records still queued.
    if (stopped_)
        return nullptr;
    return items_.dequeue();
}

void RunQueue::stop()
{
    QMutexLocker lock(&mutex_);
    stopped_ = true;
    ready_.wakeAll();
}

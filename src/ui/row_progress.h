// The progress of one book of a run, as its row shows it.
#pragma once

#include <QMetaType>

// How far a run has come with one book, as the row shows it: taken by the
// run's worker (`inHand`), `done` of `total` pages written (`total` is 0
// until the engine knows it).
struct RowProgress {
    bool inHand = false;
    int done = 0;
    int total = 0;
};

Q_DECLARE_METATYPE(RowProgress)

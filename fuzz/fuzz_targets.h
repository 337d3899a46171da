// Bodies of the fuzz targets, shared by the libFuzzer programs and by the
// test that replays the kept findings. Each takes one input as bytes, runs
// it through the engine, and aborts when an invariant breaks (a failure with
// an empty text, a written PDF that does not read back cleanly, anything
// left in the temporary area, a mismatch of the background search).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace fuzz {

// The targets by name: "convert" (a book as EPUB bytes), "book" (a book as
// its members, packed here), "meta", "pictures", "pagelist", "comic" (a
// comic archive of any kind), "sevenzip" (a 7-Zip archive's header).
QStringList target_names();

// Runs the input through the named target. Returns false for an unknown
// name. Aborts (std::abort) when an invariant breaks.
bool run_target(const QString &name, const QByteArray &data);

}  // namespace fuzz

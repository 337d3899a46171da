// How the engine ends a conversion that fails: a std::runtime_error whose
// text is the failure's own, naming the book, the member or file, the cause.
#pragma once

#include <QString>

namespace epub2pdf {

namespace engine {

// Throws std::runtime_error with `text`.
[[noreturn]] void fail(const QString &text);

}  // namespace engine

}  // namespace epub2pdf

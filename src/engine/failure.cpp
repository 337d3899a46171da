/*
 * Turns failure messages into exceptions.
 */
#include "engine/failure.h"

#include <stdexcept>

namespace epub2pdf {

namespace engine {

void fail(const QString &text)
{
    // toStdString() encodes as UTF-8, so what() returns UTF-8.
    throw std::runtime_error(text.toStdString());
}

}  // namespace engine

}  // namespace epub2pdf

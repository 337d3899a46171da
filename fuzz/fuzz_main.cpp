// One libFuzzer program per target; FUZZ_TARGET names it.
#include "fuzz_targets.h"

#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    fuzz::run_target(QStringLiteral(FUZZ_TARGET),
                     QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)));
    return 0;
}

#include "common/regexp_jit.h"

#include "common/platform.h"

#include <QByteArray>
#include <QtGlobal>

void keep_regexp_jit_off()
{
    // Read by Qt when it first compiles a pattern, and never again.
    if (ON_WINDOWS)
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
}

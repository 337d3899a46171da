#include "common/regexp_jit.h"

#include <QByteArray>
#include <QtGlobal>

void keep_regexp_jit_off()
{
#if defined(Q_OS_WIN)
    // Read by Qt when it first compiles a pattern, and never again.
    qputenv("QT_ENABLE_REGEXP_JIT", "0");
#endif
}

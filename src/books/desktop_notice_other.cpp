// Desktop notices where no freedesktop notification service is asked
// (Windows, macOS): none yet (desktop_notice.h).
#include "books/desktop_notice.h"

void notify_desktop(const QString &, const QString &) {}

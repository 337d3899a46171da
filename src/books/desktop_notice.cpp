/*
 * Holds the notification service's D-Bus name and builds the translatable title and body of the
 * run notice.
 */
#include "books/desktop_notice.h"

#include "common/product.h"

const char *const NOTIFICATIONS_SERVICE = "org.freedesktop.Notifications";

QString run_notice_title()
{
    return ::tr("Conversion finished");
}

QString run_notice_body(int converted, int failed)
{
    return ::tr("Converted: %1, failed: %2").arg(converted).arg(failed);
}

// Notices on the desktop: the end of a conversion run told to a user who is
// working in another window.
#pragma once

#include <QString>

// Title of the notice at the end of a run.
QString run_notice_title();
// Body of the notice at the end of a run: how many books were converted and
// how many failed.
QString run_notice_body(int converted, int failed);

// Name of the D-Bus service that shows desktop notifications.
extern const char *const NOTIFICATIONS_SERVICE;

// Shows a notice with `title` and `body` through the desktop's notification
// service (the freedesktop notification interface over D-Bus on Linux and
// the other freedesktop systems; nothing on other systems). Returns at
// once: the call is answered later, on the calling thread's event loop.
// When no service answers, nothing is shown and nothing is raised; a debug
// log record says why.
void notify_desktop(const QString &title, const QString &body);

#include "run_activity.h"

#include <QtGlobal>

// macOS: run_activity_mac.mm (built there by cmake/MacOS.cmake).
#if !defined(Q_OS_MACOS)

RunActivity::RunActivity() = default;

RunActivity::~RunActivity() = default;

#endif

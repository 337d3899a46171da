// The system's words for an error number.
#pragma once

#include <string>

// The system's text for the error number `code`, in English whatever the
// program's locale (log texts stay English). Plain C++, no Qt.
std::string errno_text(int code);

// The command line's log on standard error, through a writer of its own:
// for a caller that keeps output of its own there, such as a line that it
// rewrites in place.
#pragma once

#include <cstddef>
#include <functional>

#include <spdlog/common.h>

// Writes one whole record, line end included, where standard error shows it.
using StderrWriter = std::function<void(const char *text, size_t size)>;

// log_to_stderr (log.h), with the records handed to `write` (one call a
// record, from whichever thread logs) instead of written to standard error.
void log_to_stderr_through(spdlog::level::level_enum level, const StderrWriter &write);

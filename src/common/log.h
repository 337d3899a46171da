// The log: records that name their caller, in the format of the log file,
// written to the monthly log file and to standard error.
#pragma once

#include <QDate>
#include <QString>

#include <memory>

#include <spdlog/common.h>

namespace spdlog {
class logger;
}

// The product's logger. It exists from create_product() on.
extern std::shared_ptr<spdlog::logger> logger;

// Builds the logger named `log_name` that writes to
// <path>/<log_name><YYYY>.<MM>.log and to standard error.
std::shared_ptr<spdlog::logger> create_logger(const QString &log_name, const QString &path);

// Name of the log file of the current month, e.g. "Vellumark2025.01.log".
// The month is read when the logger is built: a program keeps writing to
// the file it started with.
QString log_file_name(const QString &log_name);

// The clock that gives the log's month: the local date, unless a test puts
// another in. Null puts the local date back. Returns the clock replaced.
using LogClock = QDate (*)();
LogClock set_log_clock(LogClock clock);

// Makes the logger one that writes to standard error only, the records from
// `level` on, each as "<level>: <message>" ("warning: ..."): the command
// line's form.
void log_to_stderr(spdlog::level::level_enum level);

// Logging. Use LOG_DEBUG / LOG_WARN / LOG_ERROR so that the record names the
// caller.
// Before the logger exists, records go to standard error only.
void log_record(spdlog::level::level_enum level, const spdlog::source_loc &loc, const QString &message);

#define VM_LOG_AT(lvl, msg)                                                                         \
    ::log_record((lvl), ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)}, \
                 (msg))
#define LOG_DEBUG(msg) VM_LOG_AT(::spdlog::level::debug, (msg))
#define LOG_WARN(msg) VM_LOG_AT(::spdlog::level::warn, (msg))
#define LOG_ERROR(msg) VM_LOG_AT(::spdlog::level::err, (msg))

/*
 * Builds the loggers and sends every record to one of them. LOG_DEBUG and its siblings arrive in
 * log_record, which uses the shared logger once it is set and a standard error fallback until
 * then. A logger from create_logger feeds a monthly file and standard error through the same
 * layout; log_to_stderr_through instead replaces the shared logger with one that has a single sink
 * and a short layout. The month comes from a replaceable clock and is read once, when the file
 * name is made.
 */
#include "common/log.h"

#include "common/file_paths.h"
#include "common/os_calls.h"
#include "common/platform.h"
#include "common/stderr_log.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

std::shared_ptr<spdlog::logger> logger;

namespace {

// Hands each formatted record to a writer of the caller's.
class WriterSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit WriterSink(StderrWriter write) : write_(std::move(write)) {}

protected:
    // Runs under the sink's mutex, so calls to the writer through one sink never overlap. The
    // buffer is local and not null-terminated: the writer must go by the size and keep no pointer
    // to it.
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        spdlog::memory_buf_t text;
        formatter_->format(msg, text);
        write_(text.data(), text.size());
    }
    void flush_() override {}

private:
    StderrWriter write_;
};
// Null stands for the local date; log_file_name makes that choice at each call.
std::atomic<LogClock> g_clock{nullptr};

// The level name in capitals: DEBUG, ERROR, ...
class UpperLevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg &msg, const std::tm &, spdlog::memory_buf_t &dest) override
    {
        const char *name = "DEBUG";
        switch (msg.level) {
        case spdlog::level::trace: name = "TRACE"; break;
        case spdlog::level::debug: name = "DEBUG"; break;
        case spdlog::level::info: name = "INFO"; break;
        case spdlog::level::warn: name = "WARNING"; break;
        case spdlog::level::err: name = "ERROR"; break;
        case spdlog::level::critical: name = "CRITICAL"; break;
        default: name = "OFF"; break;
        }
        dest.append(name, name + std::char_traits<char>::length(name));
    }
    // The pattern formatter copies its custom flags when it is cloned itself. This flag has no
    // state, so a fresh one is an equal copy.
    std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<UpperLevelFlag>();
    }
};

// The month's log file, appended to record by record. The library's own
// file sink takes its name as narrow text, which Windows reads in the ANSI
// code page (a user name outside it breaks the log); this one opens the
// file by the same path bytes as every other file.
class AppendFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Throws when the file cannot be opened. The destructor does not run for an object whose
    // constructor threw, so fclose never gets a null file.
    explicit AppendFileSink(const QString &path) : file_(open_for_append(path_bytes(path).toStdString()))
    {
        if (!file_)
            throw std::runtime_error(std::strerror(errno));
    }
    ~AppendFileSink() override { std::fclose(file_); }
    AppendFileSink(const AppendFileSink &) = delete;
    AppendFileSink &operator=(const AppendFileSink &) = delete;

protected:
    void sink_it_(const spdlog::details::log_msg &msg) override
    {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        // The formatted text already ends with the line ending, so nothing is added here.
        std::fwrite(formatted.data(), 1, formatted.size(), file_);
    }
    void flush_() override { std::fflush(file_); }

private:
    std::FILE *file_;
};

// Returns a new formatter at each call because a sink takes sole ownership of the one it is given.
std::unique_ptr<spdlog::formatter> make_formatter()
{
    const std::string eol = ON_WINDOWS ? "\r\n" : "\n";
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, eol);
    // The flag has to be registered before set_pattern, which compiles the pattern and looks up
    // '*' at that moment.
    f->add_flag<UpperLevelFlag>('*');
    f->set_pattern("[%Y-%m-%d %H:%M:%S,%e]-[%*]-[FILE: %s]-[FUNC: %!]-[LINE: %#]-[MSG: %v]");
    return f;
}

// Built on the first call and kept until the program ends; initialising a local static is
// thread-safe, so first records from two threads share one logger.
std::shared_ptr<spdlog::logger> fallback_logger()
{
    // Used for records made before the logger exists (command-line tool, tests).
    static std::shared_ptr<spdlog::logger> fallback = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        sink->set_formatter(make_formatter());
        auto l = std::make_shared<spdlog::logger>("Vellumark", sink);
        l->set_level(spdlog::level::debug);
        return l;
    }();
    return fallback;
}

}  // namespace

LogClock set_log_clock(LogClock clock)
{
    return g_clock.exchange(clock);
}

QString log_file_name(const QString &log_name)
{
    const LogClock clock = g_clock.load();
    const QDate today = clock ? clock() : QDate::currentDate();
    // The arg calls bind to the literal alone, so a percent sign in log_name stays untouched. Zero
    // padding makes March "03", which keeps the files of one log in date order when sorted by
    // name.
    return log_name + QStringLiteral("%1.%2.log").arg(today.year(), 4, 10, QLatin1Char('0')).arg(today.month(), 2, 10, QLatin1Char('0'));
}

std::shared_ptr<spdlog::logger> create_logger(const QString &log_name, const QString &path)
{
    QDir().mkpath(path);  // a failure shows when the file is opened
    std::vector<spdlog::sink_ptr> sinks;
    const QString file = QDir(path).filePath(log_file_name(log_name));
    try {
        sinks.push_back(std::make_shared<AppendFileSink>(file));
    } catch (const std::exception &e) {
        // Without a log file the records still reach standard error.
        std::fprintf(stderr, "Cannot open the log file %s: %s\n", file.toUtf8().constData(), e.what());
    }
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    for (auto &s : sinks) {
        s->set_level(spdlog::level::debug);
        s->set_formatter(make_formatter());
    }
    auto l = std::make_shared<spdlog::logger>(log_name.toStdString(), sinks.begin(), sinks.end());
    l->set_level(spdlog::level::debug);
    // Debug is also the logger's level, so every record of that level or above is flushed at once.
    // Otherwise fwrite's buffer would hold records back, and a sudden end of the process would
    // lose them.
    l->flush_on(spdlog::level::debug);
    return l;
}

void log_to_stderr(spdlog::level::level_enum level)
{
    // An empty writer selects the plain standard error sink.
    log_to_stderr_through(level, StderrWriter());
}

void log_to_stderr_through(spdlog::level::level_enum level, const StderrWriter &write)
{
    spdlog::sink_ptr sink;
    if (write)
        sink = std::make_shared<WriterSink>(write);
    else
        sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    // This replaces the sink's default layout; %l gives the level in lower case, without
    // UpperLevelFlag.
    sink->set_pattern("%l: %v");
    auto l = std::make_shared<spdlog::logger>("Vellumark", sink);
    l->set_level(level);
    l->flush_on(level);
    logger = l;
}

void log_record(spdlog::level::level_enum level, const spdlog::source_loc &loc, const QString &message)
{
    // The copied pointer keeps the logger alive for this call even if the shared one is replaced
    // meanwhile.
    auto target = logger ? logger : fallback_logger();
    const QByteArray utf8 = message.toUtf8();
    // Passed as a finished string view, not as a format string, so braces in a message are written
    // as they are. The view points into utf8, which must outlive the call.
    target->log(loc, level, spdlog::string_view_t(utf8.constData(), static_cast<size_t>(utf8.size())));
}

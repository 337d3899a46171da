#include "common/log.h"

#include <QDate>
#include <QDir>
#include <QFile>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>

std::shared_ptr<spdlog::logger> logger;

namespace {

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
    std::unique_ptr<custom_flag_formatter> clone() const override
    {
        return std::make_unique<UpperLevelFlag>();
    }
};

std::unique_ptr<spdlog::formatter> make_formatter()
{
#if defined(Q_OS_WIN)
    const std::string eol = "\r\n";
#else
    const std::string eol = "\n";
#endif
    auto f = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, eol);
    f->add_flag<UpperLevelFlag>('*');
    f->set_pattern("[%Y-%m-%d %H:%M:%S,%e]-[%*]-[FILE: %s]-[FUNC: %!]-[LINE: %#]-[MSG: %v]");
    return f;
}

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
    return log_name + QStringLiteral("%1.%2.log").arg(today.year(), 4, 10, QLatin1Char('0')).arg(today.month(), 2, 10, QLatin1Char('0'));
}

std::shared_ptr<spdlog::logger> create_logger(const QString &log_name, const QString &path)
{
    QDir().mkpath(path);  // a failure shows when the file is opened
    std::vector<spdlog::sink_ptr> sinks;
    const QString file = QDir(path).filePath(log_file_name(log_name));
    try {
        sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>(QFile::encodeName(file).toStdString(), false));
    } catch (const std::exception &e) {
        // Without a log file the records still reach standard error.
        std::fprintf(stderr, "Cannot open the log file %s: %s\n", QFile::encodeName(file).constData(), e.what());
    }
    sinks.push_back(std::make_shared<spdlog::sinks::stderr_sink_mt>());
    for (auto &s : sinks) {
        s->set_level(spdlog::level::debug);
        s->set_formatter(make_formatter());
    }
    auto l = std::make_shared<spdlog::logger>(log_name.toStdString(), sinks.begin(), sinks.end());
    l->set_level(spdlog::level::debug);
    l->flush_on(spdlog::level::debug);
    return l;
}

void log_record(spdlog::level::level_enum level, const spdlog::source_loc &loc, const QString &message)
{
    auto target = logger ? logger : fallback_logger();
    const QByteArray utf8 = message.toUtf8();
    target->log(loc, level, spdlog::string_view_t(utf8.constData(), static_cast<size_t>(utf8.size())));
}

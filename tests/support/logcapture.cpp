/*
 * The constructor puts a logger that writes to a string stream in place of the global one, and the
 * destructor puts the old one back. Queries parse the whole stream afresh, so they see what has
 * been logged up to the call. Nested captures must end in reverse order.
 */
#include "logcapture.h"

#include "common/log.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

LogCapture::LogCapture(const char *pattern) : stream_(std::make_shared<std::ostringstream>()), previous_(logger)
{
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
    auto capture = std::make_shared<spdlog::logger>("capture", sink);
    capture->set_pattern(pattern);
    capture->set_level(spdlog::level::trace);
    capture->flush_on(spdlog::level::trace);
    logger = capture;
}

LogCapture::~LogCapture()
{
    logger = previous_;
}

QStringList LogCapture::records() const
{
    // A message containing line breaks yields several records.
    QStringList lines = QString::fromStdString(stream_->str()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    return lines;
}

namespace {

QStringList messages_at(const QStringList &records, const QString &level, const QString &prefix)
{
    QStringList out;
    // For level "error" and prefix "Cannot", the line "error|Cannot open" matches and comes back
    // as "Cannot open".
    const QString head = level + QLatin1Char('|') + prefix;
    for (const QString &line : records)
        if (line.startsWith(head))
            out.append(line.mid(level.size() + 1));
    return out;
}

}  // namespace

QStringList LogCapture::errors(const QString &prefix) const
{
    return messages_at(records(), QStringLiteral("error"), prefix);
}

QStringList LogCapture::warnings(const QString &prefix) const
{
    return messages_at(records(), QStringLiteral("warning"), prefix);
}

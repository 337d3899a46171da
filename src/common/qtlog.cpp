#include "common/qtlog.h"

#include "common/log.h"

#include <QString>

#include <spdlog/spdlog.h>

void qt_message_to_log(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    spdlog::level::level_enum level = spdlog::level::debug;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg: level = spdlog::level::debug; break;
    case QtWarningMsg: level = spdlog::level::warn; break;
    case QtCriticalMsg:
    case QtFatalMsg: level = spdlog::level::err; break;
    }
    // Qt gives file, function and line only in builds that keep them. Without
    // them the three source fields stay blank and the message names its
    // category ("qt.qpa.xcb: ...") unless that is the default one.
    if (context.line > 0 && context.file) {
        ::log_record(level, spdlog::source_loc{context.file, context.line, context.function ? context.function : ""},
                     message);
    } else {
        const QString category = QString::fromLatin1(context.category ? context.category : "default");
        ::log_record(level, spdlog::source_loc{},
                     category == QLatin1String("default") ? message : category + QStringLiteral(": ") + message);
    }
    if (type == QtFatalMsg && logger)
        logger->flush();
}

namespace {

void handler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    qt_message_to_log(type, context, message);
}

}  // namespace

void install_qt_message_handler()
{
    qInstallMessageHandler(handler);
}

// Captures the records of the process-wide logger for the lifetime of the
// object (tests run without a product context, so none exists otherwise).
#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <sstream>

namespace spdlog {
class logger;
}

class LogCapture {
public:
    // Records are kept as `pattern` (spdlog's flags) writes them; records()
    // and errors() read the default one.
    explicit LogCapture(const char *pattern = "%l|%v");
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    // Records so far, each as "<level>|<message>" (level "debug", "warning", "error").
    QStringList records() const;
    // Error records whose message begins with `prefix`.
    QStringList errors(const QString &prefix = QString()) const;
    // Warning records whose message begins with `prefix`.
    QStringList warnings(const QString &prefix = QString()) const;

private:
    std::shared_ptr<std::ostringstream> stream_;
    std::shared_ptr<spdlog::logger> previous_;
};

// Qt's own messages (warnings of image readers, the platform plugin, ...)
// written as records of our log instead of bare lines on standard error.
#pragma once

#include <QtGlobal>

class QString;

// Writes one Qt message as a log record: debug and info messages at DEBUG,
// warnings at WARNING, critical and fatal ones at ERROR. The record names
// the message's source file, function and line when Qt gives them, else the
// message's category.
void qt_message_to_log(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Routes every Qt message through qt_message_to_log from now on.
void install_qt_message_handler();

/*
 * Holds an ordered list of known keys with JSON values in memory and mirrors it to a file. The
 * constructor starts from the caller's entries, overlays what the file holds and writes the result
 * back, so a file that lacks a key gains it. Reads and changes of the list share one mutex, and a
 * change to a known key rewrites the whole file. The text comes from the append functions, which
 * descend through nested values and add to one byte array.
 */
#include "common/settings.h"

#include "common/log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QLocale>
#include <QMutexLocker>
#include <QSaveFile>

#include <cmath>
#include <stdexcept>

Configuration *conf = nullptr;

// Settings file text: one line, ", " and ": " separators, pure ASCII.

static void append_json_string(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        // Each continue goes on to the next character, past the general escape below the switch.
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        case '\n': out.append("\\n"); continue;
        case '\r': out.append("\\r"); continue;
        case '\t': out.append("\\t"); continue;
        case '\b': out.append("\\b"); continue;
        case '\f': out.append("\\f"); continue;
        default: break;
        }
        // Everything outside printable ASCII is escaped, 0x7f included, so the file reads the same
        // in any ASCII-based encoding.
        if (u >= 0x20 && u <= 0x7e) {
            out.append(static_cast<char>(u));
        } else {
            // UTF-16 code units, so characters beyond U+FFFF become surrogate pairs.
            out.append("\\u");
            // Four digits, highest first: U+00E9 gives 0, 0, e, 9.
            out.append(hex[(u >> 12) & 0xf]);
            out.append(hex[(u >> 8) & 0xf]);
            out.append(hex[(u >> 4) & 0xf]);
            out.append(hex[u & 0xf]);
        }
    }
    out.append('"');
}

static void append_json_number(QByteArray &out, double d)
{
    // JSON has no text for NaN or infinity.
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    // Whole numbers below 2^53 in magnitude are written without fraction or exponent: 1e6 gives
    // 1000000. The bound also keeps the cast within the range of qint64, where overflow would be
    // undefined.
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(static_cast<qint64>(d)));
        return;
    }
    // The shortest text that reads back as the same number, in the form
    // that is shorter (decimal on a tie): the text that std::to_chars
    // gives, which Apple's C++ library has only from macOS 13.3 on.
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

// Calls itself for the elements of arrays and objects. An undefined value is written as null,
// since JSON has nothing closer.
static void append_json_value(QByteArray &out, const QJsonValue &v)
{
    switch (v.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        break;
    case QJsonValue::Bool:
        out.append(v.toBool() ? "true" : "false");
        break;
    case QJsonValue::Double:
        append_json_number(out, v.toDouble());
        break;
    case QJsonValue::String:
        append_json_string(out, v.toString());
        break;
    case QJsonValue::Array: {
        out.append('[');
        const QJsonArray arr = v.toArray();
        for (qsizetype i = 0; i < arr.size(); ++i) {
            if (i)
                out.append(", ");
            append_json_value(out, arr.at(i));
        }
        out.append(']');
        break;
    }
    case QJsonValue::Object: {
        out.append('{');
        // QJsonObject sorts its keys, so nested objects come out in key order, whatever order they
        // were filled in.
        const QJsonObject obj = v.toObject();
        bool first = true;
        for (auto it = obj.begin(); it != obj.end(); ++it) {
            if (!first)
                out.append(", ");
            first = false;
            append_json_string(out, it.key());
            out.append(": ");
            append_json_value(out, it.value());
        }
        out.append('}');
        break;
    }
    }
}

// Walks the list itself instead of building a QJsonObject, which would sort the keys and lose the
// order of the entries. The entries b = 1 and a = "x" give {"b": 1, "a": "x"}; an empty list gives
// {}. It takes no lock: save() calls it with the mutex already held.
QByteArray Configuration::serialize(const Entries &data)
{
    QByteArray out("{");
    bool first = true;
    for (const auto &kv : data) {
        if (!first)
            out.append(", ");
        first = false;
        append_json_string(out, kv.first);
        out.append(": ");
        append_json_value(out, kv.second);
    }
    out.append('}');
    return out;
}

Configuration::Configuration(const QString &conf_file_, const Entries &conf_data)
    : conf_file(conf_file_), conf_data_(conf_data)
{
    // The order matters: saving first would overwrite the user's values with the ones passed in.
    load();
    save();
}

void Configuration::load()
{
    QFile file(conf_file);
    // A missing file is no error: the entries passed in stand, and the constructor's save()
    // creates the file.
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
        // readAll() has no failure result of its own; a read that broke off shows only in the
        // file's error state.
        if (file.error() != QFileDevice::NoError)
            throw std::runtime_error(file.errorString().toStdString());
        // A byte-order mark from a hand edit is not part of the JSON text.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            bytes.remove(0, 3);
        QJsonParseError err{};
        const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
        if (err.error != QJsonParseError::NoError)
            throw std::runtime_error(QStringLiteral("%1 at offset %2").arg(err.errorString()).arg(err.offset).toStdString());
        if (!doc.isObject())
            throw std::runtime_error("the top level is not a JSON object");
        const QJsonObject obj = doc.object();
        // Locked only once the text has parsed, so a failure above leaves the entries as they
        // were.
        QMutexLocker lock(&mutex_);
        // Goes by the known keys, not by the file's: a key that only the file has is ignored and
        // is gone after the next save. The value's JSON type is not compared with the old one, so
        // readers must check it, as conf_text does.
        for (auto &kv : conf_data_) {
            const auto it = obj.constFind(kv.first);
            if (it != obj.constEnd())
                kv.second = it.value();
        }
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to load configuration: ") + QString::fromUtf8(e.what()));
    }
}

// Returns a copy made under the lock. An unknown key stops a build with assertions on; in others
// it gives a null value.
QJsonValue Configuration::value(const QString &key) const
{
    QMutexLocker lock(&mutex_);
    for (const auto &kv : conf_data_) {
        if (kv.first == key)
            return kv.second;
    }
    Q_ASSERT_X(false, "Configuration::value", "unknown key");
    return QJsonValue();
}

void Configuration::set(const QString &key, const QJsonValue &value)
{
    {
        // The inner block ends the lock before save() takes it again; the mutex is not recursive,
        // so holding it across that call would deadlock.
        QMutexLocker lock(&mutex_);
        bool found = false;
        for (auto &kv : conf_data_) {
            if (kv.first == key) {
                kv.second = value;
                found = true;
            }
        }
        Q_ASSERT_X(found, "Configuration::set", "unknown key");
        if (!found)
            return;
    }
    // The result is not passed on: when the write fails, the new value still holds in memory.
    save();
}

bool Configuration::save()
{
    // Held over the writing too, so that of two saves at once the later one cannot be replaced by
    // the older text.
    QMutexLocker lock(&mutex_);
    // Written beside the old file and renamed over it, so an interrupted save
    // never leaves a truncated settings file.
    QSaveFile file(conf_file);
    const QByteArray text = serialize(conf_data_);
    // Unbuffered, so that a short write (a full disk) shows here: the
    // buffered flush at commit takes a short write for a whole one and
    // would put a cut settings file in place.
    QString why;
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
        why = file.errorString();
    } else if (const qint64 written = file.write(text); written != text.size()) {
        why = written < 0 ? file.errorString()
                          : QStringLiteral("only %1 of %2 bytes written").arg(written).arg(text.size());
    } else if (!file.commit()) {
        why = file.errorString();
    }
    if (!why.isEmpty()) {
        file.cancelWriting();
        // Released before logging, so that the log's work does not run with the settings locked.
        lock.unlock();
        LOG_ERROR(QStringLiteral("Failed to write configuration: ") + why);
        return false;
    }
    return true;
}

QString conf_text(const QString &key, const QString &fallback)
{
    if (!conf)
        return fallback;
    // A value that is not a string gives the fallback, but an empty string in the store is
    // returned as it is.
    const QJsonValue v = conf->value(key);
    return v.isString() ? v.toString() : fallback;
}

// The configuration store: an ordered map of known keys kept in the settings
// file, written again in full after every change.
#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>

class Configuration {
public:
    using Entries = QList<QPair<QString, QJsonValue>>;

    Configuration(const QString &conf_file, const Entries &conf_data);

    QJsonValue value(const QString &key) const;
    // Stores the value and saves the settings file at once.
    void set(const QString &key, const QJsonValue &value);
    // Writes the whole map to the settings file. Returns false on failure
    // (already logged).
    bool save();

    const QString conf_file;

    // The exact text written to the settings file for `data`.
    static QByteArray serialize(const Entries &data);

private:
    void load();

    mutable QMutex mutex_;
    Entries conf_data_;
};

// Text of `value` when it is a JSON string, otherwise `fallback`.
QString conf_text(const QString &key, const QString &fallback = QString());

// The store of the product. It exists from create_product() on.
extern Configuration *conf;

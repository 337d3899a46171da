// Process-wide objects: platform flags, folder roots, the product context,
// the configuration store, the logger and the translation functions.
#pragma once

#include <QJsonValue>
#include <QList>
#include <QMutex>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

#include <spdlog/common.h>

namespace spdlog {
class logger;
}

// ---------------------------------------------------------------------------
// Platform flags and folder roots, fixed once at start.
extern bool iswindows;
extern bool isosx;
extern QString HOMEPATH;
extern QString CONFPATH;

// Sets the platform flags from the operating system.
void init_platform_flags();
// Sets HOMEPATH and CONFPATH from the user's environment.
void init_folder_roots();
// The roots as the current platform defines them (used by init_folder_roots).
QString default_homepath();
QString default_confpath();

// ---------------------------------------------------------------------------
// Product context.
class Product {
public:
    // Builds the folder rules for `name` under the given roots and makes the
    // configuration, default output and cover folders.
    Product(const QString &name, const QString &homepath, const QString &confpath);
    virtual ~Product() = default;

    QString name;         // product name, e.g. "Vellumark"
    QString prefix_path;  // "Tallowmere"
    QString suffix_path;  // ""
    QStringList input_exts;
    QString filter_add;
    QString confpath;
    QString outputpath;
    QString conf_file;
    QString coverpath;

    // Makes the three folders in order. The first failure stops the loop and
    // is printed on standard output. Returns the number of folders that exist
    // afterwards (0..3); exposed for tests.
    int make_folders();
};

class Vellumark : public Product {
public:
    Vellumark(const QString &homepath, const QString &confpath);

    QString version;
    QString title;
    QString icon;
    QString productId;
    QString website;
    QString author;
    QString productUrl;
    QString link_new_version;
};

// ---------------------------------------------------------------------------
// Configuration store: an ordered map of known keys, saved after every write.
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

// ---------------------------------------------------------------------------
// Process-wide objects. They exist from create_product() on.
extern Vellumark *apps;
extern Configuration *conf;
extern std::shared_ptr<spdlog::logger> logger;

// Builds the product context (with its folders), then the logger, then the
// configuration store.
void create_product(const QString &name);
void create_product(const QString &name, const QString &homepath, const QString &confpath);

// Builds the logger named `log_name` that writes to
// <path>/<log_name><YYYY>.<MM>.log and to standard error.
std::shared_ptr<spdlog::logger> create_logger(const QString &log_name, const QString &path);

// Name of the log file of the current month, e.g. "Vellumark2025.01.log".
QString log_file_name(const QString &log_name);

// ---------------------------------------------------------------------------
// Translation.
QString tr(const QString &text);
QString tr(const char *text);
// The form that generated window layouts call.
QString tr_ui(const char *context, const char *text, const char *disambiguation = nullptr, int n = -1);

// ---------------------------------------------------------------------------
// Logging. Use LOG_DEBUG / LOG_ERROR so that the record names the caller.
// Before the logger exists, records go to standard error only.
void log_record(spdlog::level::level_enum level, const spdlog::source_loc &loc, const QString &message);

#define VM_LOG_AT(lvl, msg)                                                                         \
    ::log_record((lvl), ::spdlog::source_loc{__FILE__, __LINE__, static_cast<const char *>(__func__)}, \
                 (msg))
#define LOG_DEBUG(msg) VM_LOG_AT(::spdlog::level::debug, (msg))
#define LOG_ERROR(msg) VM_LOG_AT(::spdlog::level::err, (msg))

// ---------------------------------------------------------------------------
// Shared style sheet of the book list's vertical scroll bar.
extern const char *const STYLE_SCROLLBAR;

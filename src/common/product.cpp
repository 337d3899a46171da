#include "common/product.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutexLocker>
#include <QSaveFile>
#include <QStandardPaths>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

bool iswindows = false;
bool isosx = false;
QString HOMEPATH;
QString CONFPATH;

Vellumark *apps = nullptr;
Configuration *conf = nullptr;
std::shared_ptr<spdlog::logger> logger;

void init_platform_flags()
{
#if defined(Q_OS_WIN)
    iswindows = true;
#elif defined(Q_OS_MACOS)
    isosx = true;
#endif
}

QString default_homepath()
{
    return QDir::toNativeSeparators(QDir::homePath());
}

QString default_confpath()
{
#if defined(Q_OS_WIN)
    // APPDATA is the usual root; without it the home folder serves.
    const QString appdata = qEnvironmentVariable("APPDATA");
    if (!appdata.isEmpty())
        return appdata;
#endif
    return default_homepath();
}

void init_folder_roots()
{
    HOMEPATH = default_homepath();
    CONFPATH = default_confpath();
}

static QString join_path(const QString &folder, const QString &name)
{
    return QDir::toNativeSeparators(QDir(folder).filePath(name));
}

// ---------------------------------------------------------------------------

Product::Product(const QString &name_, const QString &homepath, const QString &confpath_)
    : name(name_),
      prefix_path(QStringLiteral("Tallowmere")),
      suffix_path(QString()),
      input_exts({QStringLiteral(".epub")}),
      filter_add(QStringLiteral("Epub Books(*.epub)"))
{
    confpath = join_path(confpath_, QStringLiteral(".") + prefix_path + name + suffix_path);
    outputpath = join_path(homepath, prefix_path + name + suffix_path);
    conf_file = join_path(confpath, QStringLiteral("config"));
    coverpath = join_path(confpath, QStringLiteral("cover"));
    make_folders();
}

static void make_one_folder(const QString &path)
{
    QFileInfo info(path);
    if (info.exists() && !info.isDir()) {
        QFile file(path);
        if (!file.remove())
            throw std::runtime_error(QStringLiteral("Cannot delete the file %1: %2")
                                         .arg(path, file.errorString())
                                         .toStdString());
    } else if (info.isSymLink() && !info.exists()) {
        // A dangling link stands in the way as well.
        QFile::remove(path);
    }
    if (!QFileInfo::exists(path) && !QDir().mkpath(path))
        throw std::runtime_error(QStringLiteral("Cannot create the folder %1").arg(path).toStdString());
}

int Product::make_folders()
{
    int made = 0;
    try {
        for (const QString &path : {confpath, outputpath, coverpath}) {
            make_one_folder(path);
            ++made;
        }
    } catch (const std::exception &e) {
        std::printf("Failed to make default path %s\n", e.what());
        std::fflush(stdout);
    }
    return made;
}

Vellumark::Vellumark(const QString &homepath, const QString &confpath_)
    : Product(QStringLiteral("Vellumark"), homepath, confpath_),
      version(QStringLiteral("1.0.1.44"))
{
    title = tr("Tallowmere Vellumark") + QStringLiteral(" v") + version;
    icon = QStringLiteral(":/images/product.ico");
    if (iswindows)
        productId = QStringLiteral("36844");
    else if (isosx)
        productId = QStringLiteral("36845");
    website = QStringLiteral("https://www.tallowmere.example/");
    author = QStringLiteral("support@tallowmere.example");
    productUrl = website + QStringLiteral("vellumark.html");
    link_new_version = QStringLiteral("https://download.tallowmere.example/software.json");
}

// ---------------------------------------------------------------------------
// Settings file text: one line, ", " and ": " separators, pure ASCII.

static void append_json_string(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out.append('"');
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        switch (u) {
        case '"': out.append("\\\""); continue;
        case '\\': out.append("\\\\"); continue;
        case '\n': out.append("\\n"); continue;
        case '\r': out.append("\\r"); continue;
        case '\t': out.append("\\t"); continue;
        case '\b': out.append("\\b"); continue;
        case '\f': out.append("\\f"); continue;
        default: break;
        }
        if (u >= 0x20 && u <= 0x7e) {
            out.append(static_cast<char>(u));
        } else {
            // UTF-16 code units, so characters beyond U+FFFF become surrogate pairs.
            out.append("\\u");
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
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    if (d == std::floor(d) && std::fabs(d) < 9007199254740992.0) {
        out.append(QByteArray::number(static_cast<qint64>(d)));
        return;
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, static_cast<int>(res.ptr - buf));
}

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
    load();
    save();
}

void Configuration::load()
{
    QFile file(conf_file);
    if (!file.exists())
        return;
    try {
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        QByteArray bytes = file.readAll();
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
        QMutexLocker lock(&mutex_);
        for (auto &kv : conf_data_) {
            const auto it = obj.constFind(kv.first);
            if (it != obj.constEnd())
                kv.second = it.value();
        }
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to load configuration: ") + QString::fromUtf8(e.what()));
    }
}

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
    save();
}

bool Configuration::save()
{
    QMutexLocker lock(&mutex_);
    // Written beside the old file and renamed over it, so an interrupted save
    // never leaves a truncated settings file.
    QSaveFile file(conf_file);
    const QByteArray text = serialize(conf_data_);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        const QString why = file.errorString();
        file.cancelWriting();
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
    const QJsonValue v = conf->value(key);
    return v.isString() ? v.toString() : fallback;
}

// ---------------------------------------------------------------------------
// Logger

namespace {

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

QString log_file_name(const QString &log_name)
{
    const QDate today = QDate::currentDate();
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

// ---------------------------------------------------------------------------

void create_product(const QString &name, const QString &homepath, const QString &confpath)
{
    Q_ASSERT(name == QStringLiteral("Vellumark"));
    apps = new Vellumark(homepath, confpath);
    logger = create_logger(apps->name, apps->confpath);
    conf = new Configuration(apps->conf_file,
                             {{QStringLiteral("app_language"), QJsonValue(QString())},
                              {QStringLiteral("outputpath"), QJsonValue(apps->outputpath)}});
}

void create_product(const QString &name)
{
    create_product(name, HOMEPATH, CONFPATH);
}

// ---------------------------------------------------------------------------

QString tr(const QString &text)
{
    if (conf && conf_text(QStringLiteral("app_language")) == QStringLiteral("language_en"))
        return text;
    return QCoreApplication::translate("@default", text.toUtf8().constData());
}

QString tr(const char *text)
{
    return tr(QString::fromUtf8(text));
}

QString tr_ui(const char *, const char *text, const char *, int)
{
    return tr(text);
}

QString tr_ui(const char *text, const char *)
{
    return tr(text);
}

// ---------------------------------------------------------------------------

const char *const STYLE_SCROLLBAR =
    "QScrollBar{background:#FFFFFF;width:10px;}"
    "QScrollBar::add-page:vertical,QScrollBar::sub-page:vertical{background:transparent;}"
    "QScrollBar::handle{background:#D3D3D3;border:2px solid transparent;border-radius:3px;min-height:50px;}"
    "QScrollBar::handle:hover{background:#808080;}"
    "QScrollBar::sub-line{background:transparent;}"
    "QScrollBar::add-line{background:transparent;}";

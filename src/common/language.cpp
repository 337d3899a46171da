#include "common/language.h"

#include "common/log.h"
#include "common/product.h"
#include "common/settings.h"
#include "common/win_language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QProcess>
#include <QTranslator>

#include <cstdio>
#include <cstring>
#include <stdexcept>

QMap<QString, QString> MultiLanguage;

namespace {

// Qt's own texts in the chosen language, but for those that only ever reach
// the log: the reasons Qt gives for a file or a picture that cannot be read
// or written. Log texts stay English.
class QtTextTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;

    QString translate(const char *context, const char *source, const char *disambiguation,
                      int n) const override
    {
        static const char *const english[] = {"QIODevice", "QFile",       "QFileDevice", "QSaveFile",
                                              "QImageReader", "QImageWriter", "QTemporaryFile", "QDir"};
        if (context) {
            for (const char *kept : english) {
                if (std::strcmp(context, kept) == 0)
                    return QString();
            }
        }
        return QTranslator::translate(context, source, disambiguation, n);
    }
};

}  // namespace

void getMultiLang()
{
    MultiLanguage[QStringLiteral("language_en")] = tr("English");
    MultiLanguage[QStringLiteral("language_ja")] = tr("Japanese");
}

QString language_for_name(const QString &name)
{
    static const char *const table[][2] = {
        {"zh", "language_cn"},      {"ja", "language_ja"},    {"en", "language_en"},
        {"fr", "language_fr"},      {"it", "language_italian"}, {"es", "language_spanish"},
        {"nl", "language_dutch"},   {"de", "language_de"},
    };
    const QString lower = name.toLower();
    if (!lower.isEmpty()) {
        for (const auto &row : table) {
            if (lower.contains(QLatin1String(row[0])))
                return QString::fromLatin1(row[1]);
        }
    }
    return QStringLiteral("language_en");
}

QString mac_language_name(const QByteArray &defaults_output)
{
    QString text = QString::fromUtf8(defaults_output);
    text.remove(QLatin1Char('\r'));
    text.remove(QLatin1Char('\n'));
    text.remove(QLatin1Char(' '));
    return text.mid(1, 4);
}

QString posix_language_name()
{
    for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

namespace {

QString windows_language_name()
{
    std::string error;
    const std::string name = win_ui_language_name(error);
    if (name.empty()) {
        std::printf("Failed with getting system language %s\n", error.c_str());
        std::fflush(stdout);
    }
    return QString::fromStdString(name);
}

// How long the start waits for the preferences tool: it normally answers
// at once, but may hang while the system's preferences daemon is busy.
constexpr int DEFAULTS_WAIT_MS = 3000;

QString mac_system_language_name()
{
    QProcess defaults;
    defaults.setProcessChannelMode(QProcess::SeparateChannels);
    defaults.start(QStringLiteral("defaults"),
                   {QStringLiteral("read"), QStringLiteral(".GlobalPreferences"), QStringLiteral("AppleLanguages")});
    if (!defaults.waitForStarted(DEFAULTS_WAIT_MS) || !defaults.waitForFinished(DEFAULTS_WAIT_MS)) {
        const QString why = defaults.state() == QProcess::NotRunning
                                ? defaults.errorString()
                                : QStringLiteral("no answer within %1 ms").arg(DEFAULTS_WAIT_MS);
        defaults.kill();
        defaults.waitForFinished(DEFAULTS_WAIT_MS);
        std::printf("Failed getting system language %s\n", why.toUtf8().constData());
        std::fflush(stdout);
        return QString();
    }
    return mac_language_name(defaults.readAllStandardOutput());
}

}  // namespace

QString sysLanguage()
{
    QString name;
    if (iswindows)
        name = windows_language_name();
    else if (isosx)
        name = mac_system_language_name();
    else
        name = posix_language_name();
    return language_for_name(name);
}

QStringList translator_base_names(const QString &code, const QString &program_dir)
{
    if (program_dir.isEmpty())
        return {};
    const QDir dir(program_dir);
    QStringList names{QDir::cleanPath(dir.filePath(QStringLiteral("translator/") + code))};
#if defined(VM_INSTALLED_TRANSLATOR_DIR)
    // An installed program (or an app bundle) keeps its translations in a
    // folder of their own.
    const QString installed =
        QDir::cleanPath(dir.filePath(QStringLiteral(VM_INSTALLED_TRANSLATOR_DIR "/") + code));
    if (!names.contains(installed))
        names << installed;
#endif
    return names;
}

QTranslator *setup_language()
{
    return setup_language(QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString());
}

QTranslator *setup_language(const QString &program_dir)
{
    try {
        getMultiLang();
        if (!QCoreApplication::instance())
            throw std::runtime_error("no application object");
        auto *translator = new QTranslator(QCoreApplication::instance());
        QString code = conf_text(QStringLiteral("app_language"));
        if (code.isEmpty())
            code = sysLanguage();
        if (!MultiLanguage.contains(code))
            code = QStringLiteral("language_en");
        // A missing file leaves the translator empty: texts stay English.
        for (const QString &base : translator_base_names(code, program_dir)) {
            if (translator->load(base))
                break;
        }
        // Qt's own texts (file dialogs, standard buttons) follow the same
        // language where Qt's translations are installed and ours was found. Installed first, so
        // that ours are consulted before them; owned by ours, so that both go
        // together.
        if (code != QLatin1String("language_en") && !translator->filePath().isEmpty()) {
            auto *qt = new QtTextTranslator(translator);
            const QString qt_name = QStringLiteral("qtbase_") + code.mid(int(qstrlen("language_")));
            if (qt->load(qt_name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                QCoreApplication::installTranslator(qt);
            else
                delete qt;
        }
        // Qt answers false for an empty translator, but installs it all the same.
        QCoreApplication::installTranslator(translator);
        getMultiLang();
        const QString file = translator->filePath();
        LOG_DEBUG(QStringLiteral("Language: %1, translation file: %2")
                      .arg(code, file.isEmpty() ? QStringLiteral("none") : QDir::toNativeSeparators(file)));
        return translator;
    } catch (const std::exception &e) {
        LOG_ERROR(QStringLiteral("Failed to load translation: ") + QString::fromUtf8(e.what()));
    }
    return nullptr;
}

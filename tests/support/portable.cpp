/*
 * Hides the differences between Windows and Unix from the tests: some functions set or read
 * environment variables, others adapt paths, texts and links, and the last ones stop, pause or
 * resume a QProcess. Calls that need system headers go through test_process, by process id. To
 * stop a program on Windows, prepare_console_stop must run before it starts and send_stop after.
 */
#include "portable.h"

#include "process_calls.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <csignal>

void set_temp_area(const QString &folder)
{
#if defined(Q_OS_WIN)
    const QByteArray native = QDir::toNativeSeparators(folder).toUtf8();
    qputenv("TMP", native);
    qputenv("TEMP", native);
#else
    qputenv("TMPDIR", QFile::encodeName(folder));
#endif
}

void set_temp_area(QProcessEnvironment &env, const QString &folder)
{
#if defined(Q_OS_WIN)
    env.insert(QStringLiteral("TMP"), QDir::toNativeSeparators(folder));
    env.insert(QStringLiteral("TEMP"), QDir::toNativeSeparators(folder));
#else
    env.insert(QStringLiteral("TMPDIR"), folder);
#endif
}

QString temp_area_setting()
{
#if defined(Q_OS_WIN)
    // Undoes the separator change of set_temp_area, so the folder reads back with forward slashes.
    return QDir::fromNativeSeparators(qEnvironmentVariable("TMP"));
#else
    return qEnvironmentVariable("TMPDIR");
#endif
}

void set_home(QProcessEnvironment &env, const QString &folder)
{
#if defined(Q_OS_WIN)
    env.insert(QStringLiteral("USERPROFILE"), QDir::toNativeSeparators(folder));
    env.insert(QStringLiteral("APPDATA"), QDir::toNativeSeparators(folder));
#else
    env.insert(QStringLiteral("HOME"), folder);
#endif
}

QString program_file(const QString &path)
{
#if defined(Q_OS_WIN)
    return path + QStringLiteral(".exe");
#else
    return path;
#endif
}

QString shown_path(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString missing_drive()
{
#if defined(Q_OS_WIN)
    // Collects the letters in use, "C:/" giving "C". With C and D taken, the loop returns "E:".
    QString taken;
    for (const QFileInfo &drive : QDir::drives())
        taken += drive.filePath().left(1).toUpper();
    for (char letter = 'D'; letter <= 'Z'; ++letter) {
        const QString name = QString(QLatin1Char(letter)) + QLatin1Char(':');
        // The extra check passes over a letter that QDir::drives does not list but whose root
        // still answers.
        if (!taken.contains(QLatin1Char(letter)) && !QFileInfo::exists(name + QLatin1Char('/')))
            return name;
    }
#endif
    return QString();
}

// Only CR LF pairs change; a lone CR stays.
QString lf_lines(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

QByteArray lf_lines(QByteArray text)
{
    return text.replace("\r\n", "\n");
}

QString no_such_file_text()
{
    // The code is passed in, so the text does not depend on the last error of this process.
    return qt_error_string(test_process::no_such_file_code());
}

QString access_denied_text()
{
    return qt_error_string(test_process::access_denied_code());
}

// For /tmp/a/screens.json the child gets "offscreen:configfile=screens.json" and starts in /tmp/a,
// where the bare name resolves. `env` is a copy, so the caller's own stays as it was.
void use_offscreen_config(QProcess &child, QProcessEnvironment env, const QString &config_file)
{
    const QFileInfo file(config_file);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + file.fileName());
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(file.absolutePath());
}

bool under_wine()
{
    return test_process::under_wine();
}

bool make_link(const QString &target, const QString &link)
{
#if defined(Q_OS_WIN)
    // Only a link that the system reads back as one counts (Wine makes
    // some that it does not).
    return test_process::make_symbolic_link(QDir::toNativeSeparators(target).toUtf8().constData(),
                                            QDir::toNativeSeparators(link).toUtf8().constData(),
                                            QFileInfo(target).isDir()) &&
           QFileInfo(link).isSymLink();
#else
    return QFile::link(target, link);
#endif
}

void prepare_console_stop(QProcess &process)
{
#if defined(Q_OS_WIN)
    // The console must exist before the child starts, because the child shares it and Ctrl+Break
    // travels only within one console.
    test_process::ensure_console();
    process.setCreateProcessArgumentsModifier([](QProcess::CreateProcessArguments *args) {
        // Adds to the flags QProcess has already chosen instead of replacing them.
        args->flags |= test_process::new_process_group_flag();
    });
#else
    Q_UNUSED(process)
#endif
}

// The process must be running: processId() is 0 otherwise, and on Unix a signal to 0 goes to the
// caller's whole process group. Windows sends the same Ctrl+Break for both values of `how`.
bool send_stop(QProcess &process, Stop how)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(how)
    return test_process::send_console_break(process.processId());
#else
    return test_process::send_signal(process.processId(), how == Stop::Interrupt ? SIGINT : SIGTERM);
#endif
}

bool pause_program(QProcess &process)
{
    return test_process::suspend(process.processId());
}

bool resume_program(QProcess &process)
{
    return test_process::resume(process.processId());
}

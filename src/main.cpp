// Entry point and start sequence.
#include "main.h"

#include "common/file_paths.h"
#include "books/leftovers.h"
#include "common/language.h"
#include "common/log.h"
#include "common/os_calls.h"
#include "common/platform.h"
#include "common/product.h"
#include "common/qtlog.h"
#include "common/regexp_jit.h"
#include "ui/file_open_events.h"
#include "common/settings.h"
#include "ui/uiMain.h"
#include "ui/window_instance.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

namespace {

// The command line as start() was given it; the program's name alone when
// main runs without it.
char g_default_name[] = "vellumark";
char *g_default_argv[] = {g_default_name, nullptr};
int g_argc = 1;
char **g_argv = g_default_argv;
// The working folder when the program started: relative book arguments
// count from it, whatever the start-up does to the working folder later.
QString g_first_folder;

QString executable_path()
{
    const std::string native = program_path();
    if (!native.empty())
        return path_from_bytes(QByteArray::fromStdString(native));
    return QFileInfo(QFile::decodeName(g_argv[0])).absoluteFilePath();
}

// Puts the "plugins" folder beside the executable at the front of PATH. On
// macOS and Linux the executable's folder also becomes the working folder.
void set_search_path()
{
    try {
        const QString exe_dir = QFileInfo(executable_path()).absolutePath();
        const QString plugins = QDir::toNativeSeparators(QDir(exe_dir).filePath(QStringLiteral("plugins")));
        if (ON_WINDOWS) {
            // Read and written as wide text: the narrow environment calls go
            // through the ANSI code page, which loses a user name outside it.
            std::string error;
            const QString path = plugins + QLatin1Char(';') + qEnvironmentVariable("PATH");
            if (!set_environment("PATH", path.toStdString(), error))
                throw std::runtime_error("cannot set PATH: " + error);
        } else {
            if (!QDir::setCurrent(exe_dir))
                throw std::runtime_error(("cannot change the working folder to " + exe_dir).toStdString());
            if (!qputenv("PATH", path_bytes(plugins) + ":" + qgetenv("PATH")))
                throw std::runtime_error("cannot set PATH");
        }
    } catch (const std::exception &e) {
        std::printf("Failed to load dll or exe %s\n", e.what());
        std::fflush(stdout);
    }
}

// The books among the program's arguments (all but the first), made
// absolute against the first working folder.
QStringList book_arguments()
{
    QStringList books;
    const QDir first(g_first_folder);
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (!args.at(i).isEmpty())
            books.append(first.absoluteFilePath(args.at(i)));
    }
    return books;
}

}  // namespace

namespace vellumark {

// Runs the whole program for the product `name`.
int main(const QString &name)
{
    keep_regexp_jit_off();
    if (g_first_folder.isEmpty())
        g_first_folder = QDir::currentPath();
    init_platform_flags();
    set_search_path();
    init_folder_roots();

    // The real command line, so that Qt reads the arguments as the system
    // gives them (wide text on Windows, where a narrow argv holds "?" for
    // every character outside the ANSI code page).
    QApplication app(g_argc, g_argv);

    // One window per user: when one runs already, it takes this start's
    // books (or comes to the front) and this start ends here, before it
    // writes settings, a log record or cleans up anything.
    const QStringList books = book_arguments();
    WindowInstance instance;
    const WindowInstance::Role role = instance.claim(books);
    if (role == WindowInstance::Role::HandedOver)
        return 0;

    create_product(name);
    install_qt_message_handler();
    LOG_DEBUG(QStringLiteral("Program start."));
    if (role == WindowInstance::Role::Alone)
        LOG_ERROR(QStringLiteral("Failed to share one window with other starts: ") + instance.note());
    setup_language();
    remove_leftovers({conf_text(QStringLiteral("outputpath")), apps->outputpath});

    UIMain window;
    // Books opened with the program: as arguments, and on macOS as events
    // (from the Finder or the Dock, also while the program runs), and those
    // that later starts hand over.
    FileOpenEvents file_open_events([&window](const QStringList &files) { window.open_files(files); });
    if (role == WindowInstance::Role::First) {
        const bool listening = instance.listen([&window, &file_open_events](const QStringList &files) {
            window.bring_to_front();
            file_open_events.offer(files);
        });
        if (!listening)
            LOG_ERROR(QStringLiteral("Failed to listen for later starts: ") + instance.note());
    }
    window.show();
    window.open_files(books);
    return app.exec();
}

}  // namespace vellumark

int start(int argc, char **argv)
{
    if (argc > 0 && argv && argv[0]) {
        g_argc = argc;
        g_argv = argv;
    }
    // The working folder changes during start-up, so relative paths are
    // settled against this one.
    g_first_folder = QDir::currentPath();
    return vellumark::main(QStringLiteral("Vellumark"));
}

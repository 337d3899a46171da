// Entry point and start sequence.
#include "main.h"

#include "books/leftovers.h"
#include "common/language.h"
#include "common/log.h"
#include "common/product.h"
#include "common/qtlog.h"
#include "common/settings.h"
#include "ui/uiMain.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>

#include <cstdio>
#include <stdexcept>

namespace {

QString g_argv0;
QStringList g_books;  // arguments, made absolute against the first working folder

QString executable_path()
{
#if defined(Q_OS_LINUX)
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (!self.isEmpty())
        return self;
#endif
    return QFileInfo(g_argv0).absoluteFilePath();
}

// Puts the "plugins" folder beside the executable at the front of PATH. On
// macOS and Linux the executable's folder also becomes the working folder,
// so that translator/ beside the program is found.
void set_search_path()
{
    try {
        const QString exe_dir = QFileInfo(executable_path()).absolutePath();
        const QString plugins = QDir::toNativeSeparators(QDir(exe_dir).filePath(QStringLiteral("plugins")));
        const QByteArray old_path = qgetenv("PATH");
        if (iswindows) {
            if (!qputenv("PATH", QFile::encodeName(plugins) + ";" + old_path))
                throw std::runtime_error("cannot set PATH");
        } else {
            if (!QDir::setCurrent(exe_dir))
                throw std::runtime_error(("cannot change the working folder to " + exe_dir).toStdString());
            if (!qputenv("PATH", QFile::encodeName(plugins) + ":" + old_path))
                throw std::runtime_error("cannot set PATH");
        }
    } catch (const std::exception &e) {
        std::printf("Failed to load dll or exe %s\n", e.what());
        std::fflush(stdout);
    }
}

}  // namespace

namespace vellumark {

// Runs the whole program for the product `name`.
int main(const QString &name)
{
    init_platform_flags();
    set_search_path();
    init_folder_roots();

    // Command-line arguments are not passed on to Qt.
    static int app_argc = 1;
    static QByteArray app_name = QFile::encodeName(g_argv0.isEmpty() ? name : g_argv0);
    static char *app_argv[] = {app_name.data(), nullptr};
    QApplication app(app_argc, app_argv);

    create_product(name);
    install_qt_message_handler();
    LOG_DEBUG(QStringLiteral("Program start."));
    setup_language();
    remove_leftovers({conf_text(QStringLiteral("outputpath")), apps->outputpath});

    UIMain window;
    window.show();
    window.open_files(g_books);
    return app.exec();
}

}  // namespace vellumark

int start(int argc, char **argv)
{
    if (argc > 0 && argv[0])
        g_argv0 = QString::fromLocal8Bit(argv[0]);
    // Books opened with the program. The working folder changes during
    // start-up, so relative paths are settled now.
    const QDir first_folder = QDir::current();
    for (int i = 1; i < argc; ++i) {
        const QString arg = QFile::decodeName(argv[i]);
        if (!arg.isEmpty())
            g_books.append(first_folder.absoluteFilePath(arg));
    }
    return vellumark::main(QStringLiteral("Vellumark"));
}

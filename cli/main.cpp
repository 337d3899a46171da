// Command-line converter: one EPUB book in, one PDF out, through the same
// engine call that the application makes; or a batch of books into a folder.
#include "batch_command.h"
#include "console.h"
#include "meta_command.h"
#include "books/leftovers.h"
#include "books/placing.h"
#include "common/log.h"
#include "common/product.h"
#include "common/staging.h"
#include "engine/epub2pdf.h"
#include "signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <exception>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {

void print_err(const QString &text)
{
    std::fputs(text.toUtf8().constData(), stderr);
    if (!text.endsWith(QLatin1Char('\n')))
        std::fputc('\n', stderr);
    std::fflush(stderr);
}

int usage(const QCommandLineParser &parser, const QString &error = QString())
{
    if (!error.isEmpty())
        print_err(error);
    print_err(parser.helpText());
    return 2;
}

// Failure texts name the output, not the staging file written first.
QString named_for(QString text, const StagingFile &staging, const QString &outfile)
{
    return text.replace(staging.path(), outfile);
}

int convert_command(const QString &infile, const QString &outfile)
{
    const QString folder = QFileInfo(outfile).absolutePath();
    remove_leftovers({folder});
    // The PDF is written beside the output and replaces a file there only
    // once it is whole: a failure leaves whatever stood at the path.
    StagingFile staging(folder);
    if (!staging.isValid()) {
        print_err(QStringLiteral("Cannot write ") + outfile + QStringLiteral(": ") + staging.error());
        return 1;
    }
    try {
        epub2pdf::convert(infile, staging.path(), install_stop_signals());
    } catch (const std::exception &e) {
        print_err(named_for(QString::fromUtf8(e.what()), staging, outfile));
        return 1;
    } catch (...) {
        print_err(QStringLiteral("unknown failure"));
        return 1;
    }
    if (QFileInfo(staging.path()).size() == 0) {
        print_err(QStringLiteral("no output"));
        return 1;
    }
    QString why;
    if (!replace_output(staging.path(), outfile, &why)) {
        // The PDF is whole: it stays, under a name the next run gives it.
        staging.keep();
        print_err(why + QStringLiteral("; the converted book is kept as ") + staging.path());
        return 1;
    }
    staging.placed();
    return 0;
}

}  // namespace

int main(int argc, char *argv[])
{
#ifdef __GLIBC__
    // A conversion passes picture after picture through buffers of a few
    // hundred kilobytes to a few megabytes (the PDF writer copies each
    // picture twice into buffers of its own). By default the allocator maps
    // and unmaps each of them, or gives the top of the heap back, so that
    // the next picture faults the same pages in again; up to these sizes it
    // keeps them instead. Measured on a book of 250 pages of 6.7 MB: 3.9 s
    // of CPU time instead of 19.7 s, peak memory 82 MiB instead of 68; on a
    // book of PNG pages 1 MiB more.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);
#endif
    QCoreApplication app(argc, argv);
    // What it prints is UTF-8 (console.h).
    use_utf8_console();
    QCoreApplication::setApplicationName(QStringLiteral("vellumark-convert"));
    QCoreApplication::setApplicationVersion(product_version());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Converts an EPUB picture book into one PDF file."));
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help_option = parser.addHelpOption();
    // Not addVersionOption(): its -v is --verbose here.
    const QCommandLineOption version_option(QStringLiteral("version"), QStringLiteral("Displays version information."));
    parser.addOption(version_option);
    const QCommandLineOption meta_option(QStringLiteral("meta"),
                                         QStringLiteral("Print the metadata of BOOK.epub as JSON; write its cover "
                                                        "thumbnail to COVER.jpg when given."));
    parser.addOption(meta_option);
    const QCommandLineOption folder_option(QStringList{QStringLiteral("o"), QStringLiteral("output")},
                                           QStringLiteral("Convert every BOOK.epub into FOLDER, named by its title."),
                                           QStringLiteral("FOLDER"));
    parser.addOption(folder_option);
    const QCommandLineOption verbose_option(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                            QStringLiteral("Also print the conversion's debug messages on standard "
                                                           "error (warnings and errors are always printed)."));
    parser.addOption(verbose_option);
    parser.addPositionalArgument(QStringLiteral("BOOK.epub"), QStringLiteral("The book to convert."));
    parser.addPositionalArgument(QStringLiteral("OUT.pdf"), QStringLiteral("The PDF to write."));

    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(help_option)) {
        std::fputs(parser.helpText().toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version_option)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    log_to_stderr(parser.isSet(verbose_option) ? spdlog::level::debug : spdlog::level::warn);

    const QStringList args = parser.positionalArguments();
    if (parser.isSet(meta_option)) {
        if (args.isEmpty() || args.size() > 2)
            return usage(parser, QStringLiteral("--meta takes BOOK.epub and an optional COVER.jpg"));
        return meta_command(args.at(0), args.value(1));
    }
    if (parser.isSet(folder_option)) {
        if (args.isEmpty())
            return usage(parser, QStringLiteral("-o FOLDER takes one or more BOOK.epub"));
        return batch_command(parser.value(folder_option), args);
    }
    if (args.size() != 2)
        return usage(parser, QStringLiteral("Expected BOOK.epub and OUT.pdf"));
    return convert_command(args.at(0), args.at(1));
}

// Command-line converter: one EPUB book in, one PDF out, through the same
// engine call that the application makes; or a batch of books into a folder.
#include "batch_command.h"
#include "console.h"
#include "meta_command.h"
#include "progress_line.h"
#include "books/convert_book.h"
#include "books/leftovers.h"
#include "common/log.h"
#include "common/os_calls.h"
#include "common/product.h"
#include "common/regexp_jit.h"
#include "common/stderr_log.h"
#include "engine/epub2pdf.h"
#include "signals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>

#include <cstdio>
#include <exception>
#include <memory>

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

int convert_command(const QString &infile, const QString &outfile, epub2pdf::Layout layout, ProgressLine *line)
{
    remove_leftovers({QFileInfo(outfile).absolutePath()});
    // On a terminal, a line shows how far the book has come.
    epub2pdf::ConvertOptions options;
    options.cancel = install_stop_signals();
    options.layout = layout;
    if (line) {
        options.progress = [line, &infile](int done, int total) {
            const int percent = total > 0 ? int(qint64(done) * 100 / total) : 0;
            line->show(progress_text({{1, QFileInfo(infile).fileName(), percent}}, 1, stderr_terminal_columns()));
        };
    }
    const BookOutcome outcome = convert_book_to(infile, outfile, options);
    if (line)
        line->clear();
    if (outcome.ok)
        return 0;
    print_err(outcome.cancelled
                  ? epub2pdf::failure_text(epub2pdf::Failure{infile, QString(), epub2pdf::FailureKind::Cancelled, QString()})
                  : outcome.error);
    return 1;
}

// More books at once than any machine has cores for; a limit that keeps a
// mistyped number from starting thousands of threads.
constexpr int MAX_JOBS = 256;

QString exit_status_help()
{
    return QStringLiteral("\nExit status:\n"
                          "  0  The PDF was written; with -o, every book gave a PDF or was skipped.\n"
                          "  1  A book gave no PDF, a folder could not be read, or the program was\n"
                          "     interrupted.\n"
                          "  2  The command line was wrong, or the FOLDER of -o does not exist.\n");
}

}  // namespace

int main(int argc, char *argv[])
{
    // Before anything matches a regular expression (regexp_jit.h).
    keep_regexp_jit_off();
    // A conversion passes picture after picture through buffers of a few
    // hundred kilobytes to a few megabytes (the PDF writer copies each
    // picture twice into buffers of its own). By default the allocator maps
    // and unmaps each of them, or gives the top of the heap back, so that
    // the next picture faults the same pages in again; up to these sizes it
    // keeps them instead. Measured on a book of 250 pages of 6.7 MB: 3.9 s
    // of CPU time instead of 19.7 s, peak memory 82 MiB instead of 68; on a
    // book of PNG pages 1 MiB more.
    keep_freed_memory(32 << 20, 64 << 20);
    QCoreApplication app(argc, argv);
    // What it prints is UTF-8 (console.h).
    use_utf8_console();
    QCoreApplication::setApplicationName(QStringLiteral("vellumark-convert"));
    QCoreApplication::setApplicationVersion(product_version());

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Converts an EPUB picture book, or a comic archive (.cbz, .cbr, .cb7, .cbt), into one PDF file."));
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
                                           QStringLiteral("Convert every BOOK.epub, and every book under a folder given, "
                                                          "into FOLDER, each named by its title."),
                                           QStringLiteral("FOLDER"));
    parser.addOption(folder_option);
    const QCommandLineOption skip_option(QStringLiteral("skip-existing"),
                                         QStringLiteral("With -o: skip a book whose PDF is in FOLDER already, so that "
                                                        "an interrupted run can be run again."));
    parser.addOption(skip_option);
    const QCommandLineOption jobs_option(
        QStringList{QStringLiteral("j"), QStringLiteral("jobs")},
        QStringLiteral("With -o: convert N books at once (default 1). Each conversion stays within %1 MiB of "
                       "memory, so N at once within N times that.")
            .arg(epub2pdf::CONVERSION_MEMORY_MIB),
        QStringLiteral("N"), QStringLiteral("1"));
    parser.addOption(jobs_option);
    const QCommandLineOption layout_option(
        QStringLiteral("layout"),
        QStringLiteral("How the PDF asks a viewer to show its pages. auto (the default): two side by side, "
                       "paired as the book pairs them, where the book declares its spreads; spreads: always two "
                       "side by side (paired as the book declares, else the first page alone, then pairs); "
                       "single: as the viewer likes."),
        QStringLiteral("MODE"), QStringLiteral("auto"));
    parser.addOption(layout_option);
    const QCommandLineOption verbose_option(QStringList{QStringLiteral("v"), QStringLiteral("verbose")},
                                            QStringLiteral("Also print the conversion's debug messages on standard "
                                                           "error (warnings and errors are always printed)."));
    parser.addOption(verbose_option);
    parser.addPositionalArgument(QStringLiteral("BOOK.epub"),
                                 QStringLiteral("The book to convert (an EPUB or a comic archive); with -o, books and "
                                                "folders, whose books (*.epub, *.cbz, *.cbr, *.cb7, *.cbt at any "
                                                "depth, any case) are converted in name order."));
    parser.addPositionalArgument(QStringLiteral("OUT.pdf"), QStringLiteral("The PDF to write."));

    if (!parser.parse(QCoreApplication::arguments()))
        return usage(parser, parser.errorText());
    if (parser.isSet(help_option)) {
        std::fputs((parser.helpText() + exit_status_help()).toUtf8().constData(), stdout);
        return 0;
    }
    if (parser.isSet(version_option)) {
        std::printf("%s %s\n", qPrintable(QCoreApplication::applicationName()),
                    qPrintable(QCoreApplication::applicationVersion()));
        return 0;
    }

    // On a terminal, the progress line; the log's records are written above
    // it. It lives as long as the logger that writes through it.
    std::shared_ptr<ProgressLine> line;
    if (stderr_terminal_columns() > 0)
        line = std::make_shared<ProgressLine>(stderr);
    StderrWriter write_record;
    if (line)
        write_record = [line](const char *text, size_t size) { line->write_above(text, size); };
    log_to_stderr_through(parser.isSet(verbose_option) ? spdlog::level::debug : spdlog::level::warn, write_record);

    const QStringList args = parser.positionalArguments();
    if (!parser.isSet(folder_option) && (parser.isSet(skip_option) || parser.isSet(jobs_option)))
        return usage(parser, QStringLiteral("--skip-existing and -j go with -o FOLDER"));
    epub2pdf::Layout layout = epub2pdf::Layout::Auto;
    const QString layout_name = parser.value(layout_option);
    if (layout_name == QLatin1String("single"))
        layout = epub2pdf::Layout::Single;
    else if (layout_name == QLatin1String("spreads"))
        layout = epub2pdf::Layout::Spreads;
    else if (layout_name != QLatin1String("auto"))
        return usage(parser, QStringLiteral("--layout takes single, spreads or auto, not ") + layout_name);
    if (parser.isSet(meta_option)) {
        if (parser.isSet(layout_option))
            return usage(parser, QStringLiteral("--layout goes with a conversion, not with --meta"));
        if (args.isEmpty() || args.size() > 2)
            return usage(parser, QStringLiteral("--meta takes BOOK.epub and an optional COVER.jpg"));
        return meta_command(args.at(0), args.value(1));
    }
    if (parser.isSet(folder_option)) {
        if (args.isEmpty())
            return usage(parser, QStringLiteral("-o FOLDER takes one or more BOOK.epub or folders"));
        BatchOptions options;
        options.skip_existing = parser.isSet(skip_option);
        options.layout = layout;
        bool number = false;
        options.jobs = parser.value(jobs_option).toInt(&number);
        if (!number || options.jobs < 1 || options.jobs > MAX_JOBS)
            return usage(parser, QStringLiteral("-j takes a number of books from 1 to %1").arg(MAX_JOBS));
        return batch_command(parser.value(folder_option), args, options, line.get());
    }
    if (args.size() != 2)
        return usage(parser, QStringLiteral("Expected BOOK.epub and OUT.pdf"));
    return convert_command(args.at(0), args.at(1), layout, line.get());
}

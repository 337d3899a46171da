// The manual pages: every option that vellumark-convert --help shows is on
// its page with the same words, the window program's page names the folders
// the program really uses, and neither page makes the formatter complain.
#include "common/product.h"
#include "programrun.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Points at the pages in the build folder, so that the tests do not read pages installed on the
// system.
QString page_path(const QString &name)
{
    return QStringLiteral(VM_BINARY_DIR "/man/") + name + QStringLiteral(".1");
}

// The page as a terminal shows it, without formatting, on lines long enough
// that nothing is hyphenated or split.
QString render(const QString &name)
{
    // With -l, man takes its argument as a file instead of looking the name up in the manual's
    // search path.
    const ProgramRun r = run_program(QStringLiteral("man"),
                                     {QStringLiteral("--no-hyphenation"), QStringLiteral("--no-justification"),
                                      QStringLiteral("-l"), page_path(name)});
    // A failed run gives an empty string. Callers must check for that or search for text that has
    // to be present, as otherwise a failure would pass for an empty page.
    return r.code == 0 ? r.out : QString();
}

// Puts help text and page text into one form: plain hyphens, and each run of spaces and line
// breaks as a single space. Texts wrapped or indented differently can then be compared with
// contains().
QString simplified(QString text)
{
    // Hyphens and minus signs as some formatters print them.
    text.replace(QChar(0x2010), QLatin1Char('-')).replace(QChar(0x2212), QLatin1Char('-'));
    return text.simplified();
}

// One entry of the Options: list of QCommandLineParser's help: the names
// with the value ("-o, --output <FOLDER>") and the description.
struct HelpOption {
    QString names;
    // Wrapped lines of the help are joined with single spaces. When the names fill a line of their
    // own, this begins with a space, which simplified() removes later.
    QString description;
};

// Reads line by line: everything up to the "Options:" heading is skipped, and the first blank line
// after it ends the list, so a later list of arguments is not taken for options.
QList<HelpOption> help_options(const QString &help)
{
    QList<HelpOption> options;
    bool in_options = false;
    // Exactly two spaces, then a hyphen. The names end at the first gap of two or more spaces: "
    // -o, --output <FOLDER>  Folder to use" gives "-o, --output <FOLDER>" and "Folder to use".
    // Single spaces inside the names do not split them, and the description may be missing.
    static const QRegularExpression first_line(QStringLiteral("^  (-\\S.*?)(?: {2,}(.*))?$"));
    // Three or more spaces mark a wrapped description. An option line has only two, so no line
    // matches both patterns, even if a wrapped line starts with a hyphen.
    static const QRegularExpression continuation(QStringLiteral("^ {3,}(\\S.*)$"));
    for (const QString &line : help.split(QLatin1Char('\n'))) {
        if (line == QLatin1String("Options:")) {
            in_options = true;
            continue;
        }
        if (!in_options)
            continue;
        // Comes after the test for the section, since blank lines before the heading must not end
        // the search.
        if (line.trimmed().isEmpty())
            break;
        const auto option = first_line.match(line);
        const auto more = continuation.match(line);
        if (option.hasMatch())
            options.append({option.captured(1), option.captured(2)});
        else if (more.hasMatch() && !options.isEmpty())
            options.last().description += QLatin1Char(' ') + more.captured(1);
    }
    return options;
}

}  // namespace

class TestManpages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void convertOptionsOnPage();
    void convertPageSections_data();
    void convertPageSections();
    void windowPageNamesTheProgramsFolders();
    void windowPageEnvironment_data();
    void windowPageEnvironment();
    void formatterQuiet_data();
    void formatterQuiet();
};

// Runs once before the other tests. The environment set here is inherited by each program they
// start, so the pages are rendered alike on different machines.
void TestManpages::initTestCase()
{
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("man")).isEmpty(),
             "man is missing (scripts/install-deps.sh installs man-db)");
    // English output of the programs and of man, plain text, long lines.
    qputenv("LC_ALL", "C.UTF-8");
    // A narrow page would wrap the synopsis and the folder entries;
    // windowPageNamesTheProgramsFolders needs each path whole on one line.
    qputenv("MANWIDTH", "250");
    // If this is set, man keeps its bold and underline codes even when writing to a pipe, and
    // these would sit between the letters being searched for.
    qunsetenv("MAN_KEEP_FORMATTING");
    for (const char *page : {"vellumark", "vellumark-convert"})
        QVERIFY2(QFileInfo::exists(page_path(QString::fromLatin1(page))), page);
}

// Compares in one direction, from the help to the page. An option that only the page describes is
// not noticed here.
void TestManpages::convertOptionsOnPage()
{
    const ProgramRun help = run_program(QStringLiteral(VM_BINARY_DIR "/vellumark-convert"), {QStringLiteral("--help")});
    QCOMPARE(help.code, 0);
    const QList<HelpOption> options = help_options(help.out);
    // Without this check, a changed layout of the help would yield no options, and the test would
    // pass without comparing anything.
    QVERIFY2(!options.isEmpty(), qPrintable(QStringLiteral("no option found in:\n") + help.out));

    const QString page = simplified(render(QStringLiteral("vellumark-convert")));
    QVERIFY(!page.isEmpty());
    QStringList missing;
    for (const HelpOption &option : options) {
        // Names and description are searched as one text, so the description has to stand directly
        // behind its own option. On the page a line break and indentation lie between them, which
        // simplified() turns into one space.
        const QString entry = simplified(option.names + QLatin1Char(' ') + option.description);
        if (!page.contains(entry))
            missing << entry;
    }
    QVERIFY2(missing.isEmpty(), qPrintable(QStringLiteral("not on the page:\n") + missing.join(QLatin1Char('\n'))));
}

void TestManpages::convertPageSections_data()
{
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("synopsis of the three forms")
        << "SYNOPSIS"
        << QStringList{"vellumark-convert [--layout MODE] BOOK.epub OUT.pdf",
                       "vellumark-convert [-j N] [--skip-existing] [--layout MODE] -o FOLDER BOOK.epub|FOLDER ...",
                       "vellumark-convert --meta BOOK.epub [COVER.jpg]"};
    // The space after each digit keeps "1 " from matching inside a longer number such as 12.
    QTest::newRow("exit codes") << "EXIT STATUS" << QStringList{"0 ", "1 ", "2 "};
    QTest::newRow("examples") << "EXAMPLES" << QStringList{"vellumark-convert -o"};
    QTest::newRow("see also") << "SEE ALSO" << QStringList{"vellumark(1)"};
}

void TestManpages::convertPageSections()
{
    QFETCH(QString, section);
    QFETCH(QStringList, words);
    // Used as rendered, not simplified, because the pattern below finds headings by their place at
    // the start of a line. Body lines are indented, so the first line with text in column one ends
    // the section.
    const QString page = render(QStringLiteral("vellumark-convert"));
    // The section's text: from its heading to the next heading.
    const QRegularExpression re(QStringLiteral("\\n") + QRegularExpression::escape(section) +
                                QStringLiteral("\\n(.*?)\\n(?=\\S)"),
                                QRegularExpression::DotMatchesEverythingOption);
    const auto m = re.match(page);
    QVERIFY2(m.hasMatch(), qPrintable(section + QStringLiteral(" missing in:\n") + page));
    // Simplifying trims the end, so a space is put back; a code such as "2 " is then also found as
    // the last word.
    const QString text = simplified(m.captured(1)) + QLatin1Char(' ');
    for (const QString &word : words)
        QVERIFY2(text.contains(word), qPrintable(word + QStringLiteral(" not in ") + section + QStringLiteral(": ") + text));
}

void TestManpages::windowPageNamesTheProgramsFolders()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    // The same folder is passed twice, so the paths built from it can be cut back to the part
    // after "~/" with relativeFilePath.
    const Vellumark product(home.path(), home.path());
    const QString page = render(QStringLiteral("vellumark"));
    QVERIFY(!page.isEmpty());
    const QDir root(home.path());
    // The month's log, Vellumark2026.01.log, as the page writes its name.
    const QString log_pattern = product.name + QStringLiteral("YYYY.MM.log");
    const QStringList folders{
        QStringLiteral("~/") + root.relativeFilePath(product.conf_file),
        QStringLiteral("~/") + root.relativeFilePath(product.confpath) + QLatin1Char('/') + log_pattern,
        QStringLiteral("~/") + root.relativeFilePath(product.coverpath) + QLatin1Char('/'),
        QStringLiteral("~/") + root.relativeFilePath(product.outputpath) + QLatin1Char('/'),
    };
    // The path must fill a line by itself, behind the seven spaces of an entry's indentation. A
    // mention within a sentence does not count.
    for (const QString &path : folders)
        QVERIFY2(page.contains(QLatin1Char('\n') + QStringLiteral("       ") + path + QLatin1Char('\n')),
                 qPrintable(path + QStringLiteral(" is not an entry of:\n") + page));
}

void TestManpages::windowPageEnvironment_data()
{
    QTest::addColumn<QString>("variable");
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestManpages::windowPageEnvironment()
{
    QFETCH(QString, variable);
    const QString page = render(QStringLiteral("vellumark"));
    const int environment = page.indexOf(QStringLiteral("\nENVIRONMENT\n"));
    QVERIFY(environment >= 0);
    // Cuts from this heading up to EXAMPLES, so EXAMPLES has to come after ENVIRONMENT on the
    // page.
    const QString section = page.mid(environment, page.indexOf(QStringLiteral("\nEXAMPLES\n")) - environment);
    // The word boundaries stop LANG from being found inside LANGUAGE. An underscore counts as a
    // letter here, so LC_ALL is matched as a whole.
    QVERIFY2(section.contains(QRegularExpression(QStringLiteral("\\b") + variable + QStringLiteral("\\b"))),
             qPrintable(section));
}

void TestManpages::formatterQuiet_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("vellumark") << "vellumark";
    QTest::newRow("vellumark-convert") << "vellumark-convert";
}

void TestManpages::formatterQuiet()
{
    QFETCH(QString, name);
    // The check that Debian's package checker makes of every manual page.
    const ProgramRun r = run_program(QStringLiteral("man"),
                                     {QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
                                      QStringLiteral("-l"), QStringLiteral("-Tutf8"), QStringLiteral("-Z"), page_path(name)});
    // The exit code alone is not enough: the formatter reports a warning on standard error and can
    // still end with 0, hence the second check.
    QCOMPARE(r.code, 0);
    QVERIFY2(r.err.trimmed().isEmpty(), qPrintable(r.err));
}

QTEST_MAIN(TestManpages)
#include "test_manpages.moc"

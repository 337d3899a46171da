// The Debian package that scripts/package.sh makes: its control fields and
// its files. Nothing is built here: without a package for this version the
// test is skipped, and says how to make one. VM_PACKAGE=path/to.deb checks
// another file.
#include "common/product.h"
#include "programrun.h"

#include <QDir>
#include <QDirIterator>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// One line of the package's listing, as initTestCase() cuts it up.
struct Entry {
    // Ten characters as ls prints them; the first gives the kind, "-" for a regular file and "d"
    // for a directory.
    QString mode;
    // User and group joined by a slash, such as "root/root".
    QString owner;
    QString path;  // without the leading "./"
};

// Package names of a Depends field, alternatives included, without versions.
QSet<QString> depends_names(const QString &field)
{
    // "libc6 (>= 2.34), a:any | b" gives libc6, a and b: split at commas, then at bars, then cut
    // at the first space and the first colon.
    QSet<QString> names;
    for (const QString &group : field.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        for (const QString &alternative : group.split(QLatin1Char('|'), Qt::SkipEmptyParts))
            names.insert(alternative.trimmed().section(QLatin1Char(' '), 0, 0).section(QLatin1Char(':'), 0, 0));
    }
    return names;
}

}  // namespace

// initTestCase() reads the package once into control_ and entries_, and the tests only look at
// those or unpack the file again. A skip there skips every test of the class.
class TestPackage : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlFields_data();
    void controlFields();
    void maintainerFromProduct();
    void description();
    void dependsCoverTheLibraries();
    void filesWhereDebianExpects_data();
    void filesWhereDebianExpects();
    void filesAreThoseOfInstall();
    void ownersAndModes();

private:
    QString field(const QString &name) const;

    QTemporaryDir home_;
    // Made in initTestCase(), once home_ is known to be valid, and destroyed before home_ because
    // it is declared after it.
    std::unique_ptr<Vellumark> product_;
    QString arch_;
    QString deb_;
    QString control_;
    QList<Entry> entries_;
};

void TestPackage::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-deb")).isEmpty())
        QSKIP("dpkg-deb is missing: packages are made and checked on Debian and Ubuntu only");
    QVERIFY(home_.isValid());
    product_ = std::make_unique<Vellumark>(home_.path(), home_.path());
    const ProgramRun arch = run_program(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    QCOMPARE(arch.code, 0);
    // The output ends in a newline, which would otherwise get into the file name and the
    // comparison with the Architecture field.
    arch_ = arch.out.trimmed();

    // A path from the environment wins; otherwise the name is put together from the product's
    // version and this machine's architecture, so a package of another version is not picked up.
    deb_ = qEnvironmentVariable("VM_PACKAGE");
    if (deb_.isEmpty())
        deb_ = QStringLiteral(VM_SOURCE_DIR "/vellumark_%1_%2.deb").arg(product_->version, arch_);
    if (!QFileInfo::exists(deb_))
        QSKIP(qPrintable(QStringLiteral("No package to check: %1 does not exist (./scripts/package.sh makes it)").arg(deb_)));

    // Without field names, -f prints the whole control file, which field() then searches.
    const ProgramRun control = run_program(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb_});
    QVERIFY2(control.code == 0, qPrintable(control.err));
    control_ = control.out;

    const ProgramRun contents = run_program(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb_});
    QVERIFY2(contents.code == 0, qPrintable(contents.err));
    // A listing line holds mode, owner, size, date, time and path; "-rw-r--r-- root/root 812 DATE
    // TIME ./usr/bin/x" gives the mode, "root/root" and "usr/bin/x".
    static const QRegularExpression line(QStringLiteral("^(\\S+) (\\S+) +\\d+ \\S+ \\S+ \\./(.*)$"));
    for (const QString &text : contents.lines()) {
        const auto m = line.match(text);
        // A line of an unexpected form fails the run instead of being dropped, since the later
        // tests would otherwise not see that file.
        QVERIFY2(m.hasMatch(), qPrintable(text));
        if (!m.captured(3).isEmpty())  // "./", the root, in some packages
            entries_.append({m.captured(1), m.captured(2), m.captured(3)});
    }
}

// The name must stand at the start of the text or right after a newline, so "Version" does not
// match inside "Standards-Version". A missing field gives an empty string, and continuation lines
// keep their leading space.
QString TestPackage::field(const QString &name) const
{
    // "Name: value" with continuation lines that start with a space.
    const QRegularExpression re(QStringLiteral("(?:^|\\n)") + QRegularExpression::escape(name) +
                                QStringLiteral(": ([^\\n]*(?:\\n [^\\n]*)*)"));
    return re.match(control_).captured(1);
}

void TestPackage::controlFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("expected");
    // The expected values that depend on the product are filled in by the
    // test, which has the product's constants.
    QTest::newRow("package") << "Package" << "vellumark";
    QTest::newRow("version") << "Version" << "@version";
    QTest::newRow("architecture") << "Architecture" << "@arch";
    QTest::newRow("section") << "Section" << "graphics";
    QTest::newRow("priority") << "Priority" << "optional";
    QTest::newRow("homepage") << "Homepage" << "@homepage";
}

void TestPackage::controlFields()
{
    QFETCH(QString, name);
    QFETCH(QString, expected);
    // The markers from the data function are replaced here; the other expected values are compared
    // as they stand.
    if (expected == QLatin1String("@version"))
        expected = product_->version;
    else if (expected == QLatin1String("@arch"))
        expected = arch_;
    else if (expected == QLatin1String("@homepage"))
        expected = product_->productUrl;
    QCOMPARE(field(name), expected);
}

void TestPackage::maintainerFromProduct()
{
    const QString maintainer = field(QStringLiteral("Maintainer"));
    // The brackets and the space take three characters, so the size check demands at least one
    // more in front: a name must precede the address.
    QVERIFY2(maintainer.endsWith(QStringLiteral(" <") + product_->author + QLatin1Char('>')) &&
                 maintainer.size() > product_->author.size() + 3,
             qPrintable(maintainer));
}

void TestPackage::description()
{
    // The first line is the short summary, the rest the long description; a package with only the
    // summary fails the size check below.
    const QStringList lines = field(QStringLiteral("Description")).split(QLatin1Char('\n'));
    QVERIFY2(lines.size() >= 2, qPrintable(control_));
    QVERIFY(!lines.first().trimmed().isEmpty());
    for (const QString &line : lines)
        QVERIFY2(line.size() <= 80, qPrintable(QStringLiteral("longer than 80 characters: ") + line));
    // Paragraphs of the long description are parted by " ."; nothing else
    // may stand empty.
    for (const QString &line : lines.mid(1))
        QVERIFY2(line.startsWith(QLatin1Char(' ')) && !line.trimmed().isEmpty(), qPrintable(line));
}

void TestPackage::dependsCoverTheLibraries()
{
    // Each shared library that a packaged program loads must come with a
    // package named in Depends, or the program does not start where the
    // build's libraries are not installed.
    const QSet<QString> depends = depends_names(field(QStringLiteral("Depends")));
    // The package is only unpacked here, not installed, so the test needs no special rights and
    // leaves the system as it is.
    QTemporaryDir unpacked;
    QVERIFY(unpacked.isValid());
    const ProgramRun x = run_program(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), deb_, unpacked.path()});
    QVERIFY2(x.code == 0, qPrintable(x.err));
    const QStringList programs = QDir(unpacked.filePath(QStringLiteral("usr/bin"))).entryList(QDir::Files);
    // Guards against a wrong directory, whose empty list would let the loop below check nothing.
    QVERIFY(programs.contains(QStringLiteral("vellumark")));
    // soname -> the programs that load it
    QMap<QString, QStringList> sonames;
    for (const QString &program : programs) {
        // readelf lists the libraries that a program names itself, without starting it; libraries
        // loaded by those libraries are not looked at.
        const ProgramRun elf = run_program(QStringLiteral("readelf"),
                                           {QStringLiteral("-d"), unpacked.filePath(QStringLiteral("usr/bin/") + program)});
        QVERIFY2(elf.code == 0, qPrintable(elf.err));
        static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
        for (auto it = needed.globalMatch(elf.out); it.hasNext();)
            sonames[it.next().captured(1)] << program;
    }
    // If the expression stopped matching readelf's output, there would be nothing to cover and the
    // test would pass without checking anything.
    QVERIFY(!sonames.isEmpty());

    // One question to dpkg for all of them: "pkg[:arch][, pkg...]: path".
    QStringList patterns;
    for (const QString &soname : sonames.keys())
        patterns << QStringLiteral("*/") + soname;
    // The exit code is left unexamined on purpose of the later check: a library that no package
    // ships gets no owner and so ends up in the uncovered list.
    const ProgramRun search = run_program(QStringLiteral("dpkg"), QStringList{QStringLiteral("-S")} + patterns);
    QMap<QString, QSet<QString>> owners;  // soname -> packages that ship it
    for (const QString &hit : search.lines()) {
        // "libc6:amd64, libc6:i386: /usr/lib/libc.so.6" gives the soname libc.so.6 and, once cut
        // at ": ", split at ", " and stripped of the architecture, the single owner libc6.
        const QString soname = hit.section(QLatin1Char('/'), -1);
        for (const QString &package : hit.section(QStringLiteral(": "), 0, 0).split(QStringLiteral(", ")))
            owners[soname].insert(package.section(QLatin1Char(':'), 0, 0).trimmed());
    }
    // A library's package may be named in Depends by a name that it provides
    // (libspdlog1.10 provides libspdlog1.10-fmt9).
    QSet<QString> all_owners;
    // Several libraries can come from one package, so the set keeps each name once for the query.
    for (const auto &packages : owners)
        all_owners.unite(packages);
    // The backslashes are doubled so that dpkg-query receives \t and \n as written and expands
    // them itself. Provides uses the same comma-separated form as Depends, hence the same parser.
    const ProgramRun query = run_program(QStringLiteral("dpkg-query"),
                                         QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\\t${Provides}\\n")} +
                                             QStringList(all_owners.values()));
    QMap<QString, QSet<QString>> provides;
    for (const QString &line : query.lines())
        provides[line.section(QLatin1Char('\t'), 0, 0)] = depends_names(line.section(QLatin1Char('\t'), 1));

    QStringList uncovered;
    // A library is covered when Depends names a package that ships it or a name which such a
    // package provides. One alternative of an "a | b" group is enough, as depends_names() keeps
    // them all.
    for (auto it = sonames.cbegin(); it != sonames.cend(); ++it) {
        QSet<QString> names = owners.value(it.key());
        for (const QString &package : owners.value(it.key()))
            names.unite(provides.value(package));
        if (!names.intersects(depends))
            uncovered << QStringLiteral("%1 of %2 (shipped by: %3)")
                             .arg(it.key(), it.value().join(QLatin1Char(' ')), QStringList(names.values()).join(QLatin1Char(' ')));
    }
    // The failures are collected first, so that one run names every missing package and not just
    // the first.
    QVERIFY2(uncovered.isEmpty(), qPrintable(QStringLiteral("not in Depends: ") + uncovered.join(QStringLiteral("; "))));
}

void TestPackage::filesWhereDebianExpects_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("program") << "usr/bin/vellumark";
    QTest::newRow("converter") << "usr/bin/vellumark-convert";
    QTest::newRow("desktop entry") << "usr/share/applications/vellumark.desktop";
    QTest::newRow("metainfo") << "usr/share/metainfo/example.tallowmere.vellumark.metainfo.xml";
    QTest::newRow("icon") << "usr/share/icons/hicolor/48x48/apps/vellumark.png";
    QTest::newRow("manual page") << "usr/share/man/man1/vellumark.1.gz";
    QTest::newRow("converter's manual page") << "usr/share/man/man1/vellumark-convert.1.gz";
    QTest::newRow("copyright") << "usr/share/doc/vellumark/copyright";
    QTest::newRow("changelog") << "usr/share/doc/vellumark/changelog.gz";
    QTest::newRow("translation") << "usr/share/vellumark/translator/language_ja.qm";
}

void TestPackage::filesWhereDebianExpects()
{
    QFETCH(QString, path);
    // The entry must be a regular file: a directory or a symbolic link at the path does not count.
    const bool found = std::any_of(entries_.cbegin(), entries_.cend(),
                                   [&path](const Entry &e) { return e.path == path && e.mode.startsWith(QLatin1Char('-')); });
    QVERIFY2(found, qPrintable(path));
}

void TestPackage::filesAreThoseOfInstall()
{
    // The package holds exactly what `cmake --install` installs under /usr.
    QTemporaryDir prefix;
    QVERIFY(prefix.isValid());
    // The prefix sends the files to a temporary directory, so nothing on the system changes; the
    // build directory must already be built.
    const ProgramRun install = run_program(QStringLiteral(VM_CMAKE),
                                           {QStringLiteral("--install"), QStringLiteral(VM_BINARY_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    QVERIFY2(install.code == 0, qPrintable(install.out + install.err));
    QSet<QString> installed;
    // PREFIX/bin/vellumark becomes "usr/bin/vellumark", the form of Entry::path. Only files are
    // gathered, which is why directories are left out of the packaged set too.
    for (QDirIterator it(prefix.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
        installed.insert(QStringLiteral("usr/") + QDir(prefix.path()).relativeFilePath(it.next()));
    QSet<QString> packaged;
    for (const Entry &e : entries_) {
        if (!e.mode.startsWith(QLatin1Char('d')))
            packaged.insert(e.path);
    }
    QStringList only_installed = QStringList((installed - packaged).values());
    QStringList only_packaged = QStringList((packaged - installed).values());
    // The sets have no fixed order, so the lists are sorted to keep the message readable and the
    // same from run to run.
    only_installed.sort();
    only_packaged.sort();
    QVERIFY2(only_installed.isEmpty() && only_packaged.isEmpty(),
             qPrintable(QStringLiteral("only installed: %1\nonly in the package: %2\n"
                                       "(a package older than the build? ./scripts/package.sh makes it again)")
                            .arg(only_installed.join(QLatin1Char(' ')), only_packaged.join(QLatin1Char(' ')))));
}

void TestPackage::ownersAndModes()
{
    // The listing shows what will be set on the user's machine, so the owner must be root no
    // matter who built the package.
    for (const Entry &e : entries_) {
        QVERIFY2(e.owner == QLatin1String("root/root"), qPrintable(e.owner + QLatin1Char(' ') + e.path));
        QString expected = QStringLiteral("-rw-r--r--");
        // Directories are tested first because "usr/bin/" itself also begins with "usr/bin/" and
        // would otherwise be expected to be a file.
        if (e.mode.startsWith(QLatin1Char('d')))
            expected = QStringLiteral("drwxr-xr-x");
        else if (e.path.startsWith(QLatin1String("usr/bin/")))
            expected = QStringLiteral("-rwxr-xr-x");
        // The whole string is compared, so a symbolic link or a setuid bit fails as well.
        QVERIFY2(e.mode == expected, qPrintable(e.mode + QLatin1Char(' ') + e.path));
        // The listing writes directories with a trailing slash, so the entry "usr/" itself passes
        // too.
        QVERIFY2(e.path.startsWith(QLatin1String("usr/")), qPrintable(e.path));
    }
}

QTEST_MAIN(TestPackage)
#include "test_package.moc"

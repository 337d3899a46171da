// Interface languages: the system's language, the set-up at start and the
// completeness of the Japanese translation.
#include "common/language.h"
#include "common/product.h"
#include "common/settings.h"
#include "logcapture.h"
#include "portable.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <QtTest>

#include <cctype>
#include <string>

namespace {

// Checks how the interface language is chosen, how the matching translation is installed, and
// whether the Japanese translation covers the texts in the sources. The data-driven tests pass
// language names, locale variables and settings through the language functions and compare the
// resulting codes, files and texts. The completeness test merges what lupdate finds with what a
// small C++ tokenizer finds, then compares that list with the .ts file and the built .qm file. The
// tests change process-wide state: locale variables, the working folder, the installed translator
// and the app_language setting. A scope object restores the variables, and cleanup() resets the
// rest after each data row, so the rows do not depend on each other.
const char *const LOCALE_VARS[] = {"LC_ALL", "LC_MESSAGES", "LANG"};

// Sets the three locale variables for the lifetime of the object ("-" leaves
// one unset) and restores them afterwards.
class LocaleEnv {
public:
    LocaleEnv(const QString &lc_all, const QString &lc_messages, const QString &lang)
    {
        // The order matches LOCALE_VARS, since one index serves the names, the new values and the
        // saved state.
        const QString values[] = {lc_all, lc_messages, lang};
        for (int i = 0; i < 3; ++i) {
            saved_[i] = qgetenv(LOCALE_VARS[i]);
            // Kept apart from the value because qgetenv returns an empty array both for an unset
            // variable and for an empty one, and the destructor has to tell them apart.
            had_[i] = qEnvironmentVariableIsSet(LOCALE_VARS[i]);
            // "-" unsets the variable while an empty string sets it to empty. The rows "nothing
            // set" and "all empty" depend on this difference.
            if (values[i] == QLatin1String("-"))
                qunsetenv(LOCALE_VARS[i]);
            else
                qputenv(LOCALE_VARS[i], values[i].toUtf8());
        }
    }
    // Runs also when a failed QCOMPARE or QVERIFY returns early from the test, so a failing row
    // does not pass its locale on to the next one.
    ~LocaleEnv()
    {
        for (int i = 0; i < 3; ++i) {
            if (had_[i])
                qputenv(LOCALE_VARS[i], saved_[i]);
            else
                qunsetenv(LOCALE_VARS[i]);
        }
    }

private:
    QByteArray saved_[3];
    bool had_[3] = {false, false, false};
};

QString built_qm()
{
    // VM_BINARY_DIR has to expand to a string literal, because it is joined with the path at
    // compile time.
    return QStringLiteral(VM_BINARY_DIR "/translator/language_ja.qm");
}

// Source texts of the finished, non-empty translations of the "@default"
// context in a .ts file.
QMap<QString, QString> ts_translations(const QString &path, QString *error)
{
    // *error is written only on failure, so the caller passes in an empty string and tests it
    // afterwards.
    QMap<QString, QString> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return out;
    }
    QXmlStreamReader xml(&file);
    // These outlive a single loop step: context holds for the messages that follow its name
    // element, while the other three are cleared at the start of each message.
    QString context, source, translation, type;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText();
            else if (xml.name() == QLatin1String("source"))
                source = xml.readElementText();
            else if (xml.name() == QLatin1String("translation")) {
                // The attribute has to be read before readElementText(), which moves the reader on
                // to the end tag.
                type = xml.attributes().value(QLatin1String("type")).toString();
                translation = xml.readElementText();
            } else if (xml.name() == QLatin1String("message")) {
                // Without this, a message lacking one of the elements would inherit the value of
                // the message before it.
                source.clear();
                translation.clear();
                type.clear();
            }
        } else if (xml.isEndElement() && xml.name() == QLatin1String("message")) {
            // A message is judged at its end tag, once its parts have been read. Any type
            // attribute, such as "unfinished", rules it out, so a draft translation counts as
            // missing.
            if (context == QLatin1String("@default") && type.isEmpty() && !translation.isEmpty())
                out.insert(source, translation);
        }
    }
    // A parse error also ends the loop, because atEnd() then returns true. The map may hold the
    // messages read up to that point, so the caller has to look at *error before using it.
    if (xml.hasError())
        *error = xml.errorString();
    return out;
}

// Every source text that lupdate finds in the program's sources, whatever
// context it guesses (tr_ui ignores the context, so all of them are looked up
// in "@default").
QStringList source_texts(const QString &ts_path, QString *error)
{
    QProcess lupdate;
    // Puts lupdate's error output into what readAll() returns, so that the failure message below
    // can show it.
    lupdate.setProcessChannelMode(QProcess::MergedChannels);
    lupdate.start(QStringLiteral(VM_LUPDATE),
                  {QStringLiteral("-silent"), QStringLiteral("-no-obsolete"), QStringLiteral("-locations"),
                   QStringLiteral("none"), QStringLiteral(VM_SOURCE_DIR "/src"), QStringLiteral(VM_SOURCE_DIR "/cli"),
                   QStringLiteral("-ts"), ts_path});
    // exitCode() means something only after a normal exit, so the exit status is tested first. A
    // tool that cannot be started fails here too, and errorString() then gives the reason.
    if (!lupdate.waitForFinished(120000) || lupdate.exitStatus() != QProcess::NormalExit || lupdate.exitCode() != 0) {
        *error = QStringLiteral("lupdate failed: ") + QString::fromLocal8Bit(lupdate.readAll()) + lupdate.errorString();
        return {};
    }
    QStringList out;
    QFile file(ts_path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return out;
    }
    QXmlStreamReader xml(&file);
    // The context is ignored here and each source element is taken, so the same text found in two
    // contexts appears twice until the duplicates are removed.
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("source"))
            out << xml.readElementText();
    }
    out.removeDuplicates();
    return out;
}

// A C++ source read as tokens, as far as finding the literal texts of calls
// needs: comments and preprocessor line joins are skipped, string literals
// (with encoding prefixes, raw strings, adjacent literals joined) are
// decoded in one pass.
class SourceTokens {
public:
    // An object serves for one pass: the read position is not set back, so a second call of
    // trTexts() would find nothing more.
    explicit SourceTokens(const QString &text) : s_(text) {}

    // The literal texts given to tr (its argument) and tr_ui (its second
    // argument), where that argument is a string literal, joined from its
    // pieces, maybe inside QStringLiteral(...) or QLatin1String(...).
    QStringList trTexts()
    {
        QStringList out;
        for (;;) {
            const Token t = next();
            if (t.kind == End)
                break;
            // Whole words are compared, so "retr" does not match. Names inside comments and string
            // literals never arrive here as words.
            if (t.kind != Word || (t.text != QLatin1String("tr") && t.text != QLatin1String("tr_ui")))
                continue;
            // next() has just moved the name into current_, so previous_ is the token in front of
            // it. "x.tr" and "p->tr" are left out, while "::tr" passes because "::" is a token of
            // its own.
            if (previous_ == QLatin1String(".") || previous_ == QLatin1String("->"))
                continue;
            // The position just after the name, to return to if the argument turns out not to be a
            // literal. Reading on from there still finds a tr call nested inside that argument.
            const qsizetype save = i_;
            if (next().text != QLatin1String("("))
                continue;
            if (t.text == QLatin1String("tr_ui")) {
                // Skip the context: everything up to the first comma at depth 0.
                int depth = 0;
                Token a = next();
                // Commas inside parentheses belong to the context expression. In tr_ui(f(a, b),
                // "Text") the comma after a is met at depth 1 and passed over, and the one after
                // the closing parenthesis, at depth 0, ends the loop.
                while (a.kind != End && !(depth == 0 && a.text == QLatin1String(","))) {
                    if (a.text == QLatin1String("("))
                        ++depth;
                    else if (a.text == QLatin1String(")"))
                        --depth;
                    a = next();
                }
            }
            QString literal;
            if (readLiteralArgument(&literal))
                out << literal;
            else
                i_ = save;
        }
        return out;
    }

private:
    enum Kind { End, Word, Literal, Punct };
    struct Token {
        Kind kind = End;
        QString text;
    };

    // Reads from the start of the argument and returns true only if the argument is nothing but a
    // literal. On false, tokens have been consumed and *literal may already be filled, so the
    // caller rewinds and ignores it.
    bool readLiteralArgument(QString *literal)
    {
        Token t = next();
        int wrappers = 0;
        while (t.kind == Word && (t.text == QLatin1String("QStringLiteral") || t.text == QLatin1String("QLatin1String") ||
                                  t.text == QLatin1String("QByteArrayLiteral"))) {
            if (next().text != QLatin1String("("))
                return false;
            // Counted so that the same number of closing parentheses can be required after the
            // literal. For tr(QStringLiteral("Wrapped")) the count is 1: one parenthesis closes
            // the wrapper and the next closes the call.
            ++wrappers;
            t = next();
        }
        if (t.kind != Literal)
            return false;
        *literal = t.text;
        // Adjacent literals make one.
        for (;;) {
            // Finding the end of the run means reading one token too many. It is given back, since
            // it may be the closing parenthesis or comma that is checked below.
            const qsizetype save = i_;
            const Token more = next();
            if (more.kind != Literal) {
                i_ = save;
                break;
            }
            *literal += more.text;
        }
        for (int w = 0; w < wrappers; ++w)
            if (next().text != QLatin1String(")"))
                return false;
        // A comma is accepted for calls with further arguments, as in tr_ui("uiMain", "Start",
        // nullptr). Anything else means the literal is part of a larger expression: for tr("a" +
        // b) the "+" arrives here and the argument is rejected.
        const Token close = next();
        return close.text == QLatin1String(")") || close.text == QLatin1String(",");
    }

    // Gives a null character past the end, so the code can look ahead without testing the length.
    // k must not be negative.
    QChar at(qsizetype k) const { return k < s_.size() ? s_.at(k) : QChar(); }

    void skipSpace()
    {
        // Repeats until nothing more can be skipped, because a comment may be followed by spaces,
        // another comment or a preprocessor line.
        for (;;) {
            // A backslash before a line end is skipped as a line join; the line end itself then
            // counts as space.
            while (i_ < s_.size() && (s_.at(i_).isSpace() || (s_.at(i_) == '\\' && at(i_ + 1) == '\n')))
                ++i_;
            if (at(i_) == '/' && at(i_ + 1) == '/') {
                while (i_ < s_.size() && s_.at(i_) != '\n')
                    ++i_;
            } else if (at(i_) == '/' && at(i_ + 1) == '*') {
                const qsizetype e = s_.indexOf(QLatin1String("*/"), i_ + 2);
                // An unclosed comment runs to the end of the text.
                i_ = e < 0 ? s_.size() : e + 2;
            } else if (at(i_) == '#' && atLineStart(i_)) {
                // A preprocessor line: its include names are no literals.
                while (i_ < s_.size() && !(s_.at(i_) == '\n' && at(i_ - 1) != '\\'))
                    ++i_;
            } else {
                return;
            }
        }
    }

    // Only spaces and tabs may stand between the line start and k. A "#" further along a line is
    // therefore read as an ordinary token.
    bool atLineStart(qsizetype k) const
    {
        while (k > 0 && (s_.at(k - 1) == ' ' || s_.at(k - 1) == '\t'))
            --k;
        return k == 0 || s_.at(k - 1) == '\n';
    }

    Token next()
    {
        Token t = token();
        previous_ = current_;
        // A literal is recorded as a quote, not as its text. Otherwise a string containing just
        // "." or "->" would look like a member access to the test in trTexts().
        current_ = t.kind == Literal ? QStringLiteral("\"") : t.text;
        return t;
    }

    Token token()
    {
        skipSpace();
        Token t;
        // The default kind is End with empty text, and further calls keep returning it, so the
        // loops above can stop on it.
        if (i_ >= s_.size())
            return t;
        const QChar c = s_.at(i_);
        // The word is read first, because only the character right after it tells whether it is a
        // prefix: u8"x" is a literal, while u8 on its own is a name.
        if (c.isLetter() || c == '_') {
            const qsizetype b = i_;
            while (i_ < s_.size() && (s_.at(i_).isLetterOrNumber() || s_.at(i_) == '_'))
                ++i_;
            const QString word = s_.mid(b, i_ - b);
            const bool prefix = word == QLatin1String("u8") || word == QLatin1String("u") ||
                                word == QLatin1String("U") || word == QLatin1String("L");
            if (at(i_) == '"' && prefix)
                return literal(false);
            if (at(i_) == '"' && (word == QLatin1String("R") || word == QLatin1String("u8R") ||
                                  word == QLatin1String("uR") || word == QLatin1String("UR") ||
                                  word == QLatin1String("LR")))
                return literal(true);
            // Character literals become one punctuation token, so that a ')' in quotes does not
            // count as a closing parenthesis.
            if (at(i_) == '\'' && prefix) {
                charLiteral();
                t.kind = Punct;
                t.text = QStringLiteral("'");
                return t;
            }
            t.kind = Word;
            t.text = word;
            return t;
        }
        if (c == '"')
            return literal(false);
        if (c == '\'') {
            charLiteral();
            t.kind = Punct;
            t.text = QStringLiteral("'");
            return t;
        }
        if (c.isDigit()) {
            // The apostrophe is included for digit separators. In 1'000 it would otherwise open a
            // character literal and swallow the code after it.
            while (i_ < s_.size() && (s_.at(i_).isLetterOrNumber() || s_.at(i_) == '.' || s_.at(i_) == '\''))
                ++i_;
            t.kind = Punct;
            t.text = QStringLiteral("0");
            return t;
        }
        t.kind = Punct;
        // Two characters are kept together only for these two operators, which trTexts() has to
        // tell from single punctuation. Others, such as "==", arrive as separate tokens.
        if ((c == '-' && at(i_ + 1) == '>') || (c == ':' && at(i_ + 1) == ':')) {
            t.text = s_.mid(i_, 2);
            i_ += 2;
        } else {
            t.text = QString(c);
            ++i_;
        }
        return t;
    }

    void charLiteral()
    {
        ++i_;
        while (i_ < s_.size() && s_.at(i_) != '\'') {
            // Steps over the backslash as well as the character after it, so the escaped quote in
            // '\'' does not end the literal.
            if (s_.at(i_) == '\\')
                ++i_;
            ++i_;
        }
        ++i_;
    }

    // Expects i_ on the opening quote, with any prefix already read, and leaves it behind the
    // closing one.
    Token literal(bool raw)
    {
        Token t;
        t.kind = Literal;
        ++i_;  // the opening quote
        if (raw) {
            const qsizetype open = s_.indexOf(QLatin1Char('('), i_);
            // The closing mark is built from the delimiter between the quote and the parenthesis.
            // For R"x(raw "text")x" the delimiter is x and the mark is )x", so the inner quotes
            // stay part of the text and backslashes are not decoded.
            const QString end = QLatin1Char(')') + s_.mid(i_, open - i_) + QLatin1Char('"');
            const qsizetype close = s_.indexOf(end, open + 1);
            t.text = s_.mid(open + 1, close - open - 1);
            i_ = close + end.size();
            return t;
        }
        while (i_ < s_.size() && s_.at(i_) != '"') {
            if (s_.at(i_) != '\\') {
                t.text += s_.at(i_++);
                continue;
            }
            const QChar e = at(i_ + 1);
            // Moves past the backslash and the escape letter together. The cases below then start
            // at the first character after the letter.
            i_ += 2;
            switch (e.unicode()) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case 'r': t.text += '\r'; break;
            case 'a': t.text += '\a'; break;
            case 'b': t.text += '\b'; break;
            case 'f': t.text += '\f'; break;
            case 'v': t.text += '\v'; break;
            case '\n': break;  // a line join inside the literal
            case 'x': {
                uint v = 0;
                // Takes as many hex digits as follow, as C++ does. \x41 gives 4 * 16 + 1 = 65,
                // "A", and stops at the next character that is no hex digit.
                while (isxdigit(at(i_).toLatin1()))
                    v = v * 16 + uint(QString(s_.at(i_++)).toUInt(nullptr, 16));
                t.text += QChar(char16_t(v));
                break;
            }
            case 'u':
            case 'U': {
                const int n = e == 'u' ? 4 : 8;
                t.text += QString::fromUcs4(std::u32string(1, char32_t(s_.mid(i_, n).toUInt(nullptr, 16))).data(), 1);
                i_ += n;
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    uint v = uint(e.unicode() - '0');
                    // The first digit is already in v, and an octal escape has at most three. \101
                    // gives 1, then 8, then 65, which is "A".
                    for (int k = 0; k < 2 && at(i_) >= '0' && at(i_) <= '7'; ++k)
                        v = v * 8 + uint(s_.at(i_++).unicode() - '0');
                    t.text += QChar(char16_t(v));
                } else {
                    t.text += e;  // \" \' \\ \?
                }
            }
        }
        ++i_;  // the closing quote
        return t;
    }

    QString s_;
    qsizetype i_ = 0;
    QString current_;   // the last token read (a literal as a quote)
    QString previous_;  // the one before it
};

// Texts given as literals to tr or tr_ui in the C++ sources. lupdate skips
// calls of tr outside a class ("tr() cannot be called without context"),
// so the sources are read here as well.
QStringList literal_tr_texts(QString *error)
{
    QStringList out;
    // Layout files are not read here; source_texts() covers them through lupdate. The same text
    // may be returned several times, and the caller removes the duplicates.
    for (const char *folder : {VM_SOURCE_DIR "/src", VM_SOURCE_DIR "/cli"}) {
        QDirIterator it(QString::fromUtf8(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (!file.open(QIODevice::ReadOnly)) {
                *error = file.fileName() + QStringLiteral(": ") + file.errorString();
                return {};
            }
            out << SourceTokens(QString::fromUtf8(file.readAll())).trTexts();
        }
    }
    return out;
}

}  // namespace

class TestLanguages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void languageForName_data();
    void languageForName();
    void macDefaultsOutput_data();
    void macDefaultsOutput();
    void systemLanguageFromEnvironment_data();
    void systemLanguageFromEnvironment();
    void setup_data();
    void setup();
    void literalReader_data();
    void literalReader();
    void everyTextHasJapanese();

private:
    QTemporaryDir home_;
    QString startDir_;
    // A member and not a local variable, so that cleanup() can remove the translator even when a
    // check in setup() returns early.
    QTranslator *installed_ = nullptr;
};

void TestLanguages::initTestCase()
{
    QVERIFY(home_.isValid());
    // Done before the tests, which read and write settings through conf. The temporary folder
    // keeps them away from the settings of the person running the tests.
    create_product(QStringLiteral("Vellumark"), home_.path(), home_.path());
    startDir_ = QDir::currentPath();
    QVERIFY2(QFile::exists(built_qm()), qPrintable(built_qm()));
}

void TestLanguages::cleanup()
{
    if (installed_) {
        // Removed before it is deleted and before the next row, as a translator still installed
        // would change the texts which that row expects in English.
        QCoreApplication::removeTranslator(installed_);
        delete installed_;
        installed_ = nullptr;
    }
    QDir::setCurrent(startDir_);
    conf->set(QStringLiteral("app_language"), QString());
}

void TestLanguages::languageForName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("Linux Japanese") << "ja_JP.UTF-8" << "language_ja";
    QTest::newRow("Windows Japanese") << "ja-JP" << "language_ja";
    QTest::newRow("upper case") << "JA_JP" << "language_ja";
    QTest::newRow("Chinese") << "zh_CN.UTF-8" << "language_cn";
    // The name holds both "zh" and "JP". The language has to win over the region.
    QTest::newRow("Chinese in Japan: zh first") << "zh-Hant-JP" << "language_cn";
    QTest::newRow("English") << "en_US.UTF-8" << "language_en";
    QTest::newRow("French") << "fr_FR" << "language_fr";
    QTest::newRow("Italian") << "it_IT" << "language_italian";
    QTest::newRow("Spanish") << "es_ES" << "language_spanish";
    QTest::newRow("Catalan in Spain") << "ca-ES" << "language_spanish";
    QTest::newRow("Dutch") << "nl_NL" << "language_dutch";
    QTest::newRow("German") << "de_DE" << "language_de";
    QTest::newRow("no match") << "pt_BR" << "language_en";
    QTest::newRow("C locale") << "C" << "language_en";
    QTest::newRow("empty") << "" << "language_en";
    // The form in which mac_language_name() passes a quoted tag on, with the quote still in front.
    QTest::newRow("macOS quoted tag") << "\"ja-" << "language_ja";
}

void TestLanguages::languageForName()
{
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(language_for_name(name), code);
}

void TestLanguages::macDefaultsOutput_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("code");
    QTest::newRow("Japanese first") << QByteArray("(\n    \"ja-JP\",\n    \"en-JP\"\n)\n") << "\"ja-" << "language_ja";
    // The cut after "en- drops the region, so the JP of "en-JP" cannot select Japanese, nor can
    // the second entry of the list.
    QTest::newRow("English first") << QByteArray("(\n    \"en-JP\",\n    \"ja-JP\"\n)\n") << "\"en-" << "language_en";
    // A short unquoted tag lets the first letter of the next entry into the name. "ja,e" must
    // still give Japanese.
    QTest::newRow("unquoted tags") << QByteArray("(\r\n    ja,\r\n    en\r\n)\r\n") << "ja,e" << "language_ja";
    QTest::newRow("empty output") << QByteArray() << "" << "language_en";
}

void TestLanguages::macDefaultsOutput()
{
    QFETCH(QByteArray, output);
    QFETCH(QString, name);
    QFETCH(QString, code);
    QCOMPARE(mac_language_name(output), name);
    QCOMPARE(language_for_name(mac_language_name(output)), code);
}

void TestLanguages::systemLanguageFromEnvironment_data()
{
    QTest::addColumn<QString>("lc_all");
    QTest::addColumn<QString>("lc_messages");
    QTest::addColumn<QString>("lang");
    QTest::addColumn<QString>("code");
    QTest::newRow("LC_ALL first") << "ja_JP.UTF-8" << "en_US.UTF-8" << "fr_FR.UTF-8" << "language_ja";
    QTest::newRow("empty LC_ALL skipped") << "" << "ja_JP.UTF-8" << "fr_FR.UTF-8" << "language_ja";
    QTest::newRow("LANG last") << "-" << "-" << "ja_JP.UTF-8" << "language_ja";
    // LC_MESSAGES comes before LANG. The Chinese code is returned as it is here; that no Chinese
    // interface is offered matters only in setup().
    QTest::newRow("Chinese gives Chinese code") << "-" << "zh_TW.UTF-8" << "ja_JP.UTF-8" << "language_cn";
    QTest::newRow("nothing set") << "-" << "-" << "-" << "language_en";
    QTest::newRow("all empty") << "" << "" << "" << "language_en";
}

void TestLanguages::systemLanguageFromEnvironment()
{
    QFETCH(QString, lc_all);
    QFETCH(QString, lc_messages);
    QFETCH(QString, lang);
    QFETCH(QString, code);
    LocaleEnv env(lc_all, lc_messages, lang);
    QCOMPARE(sysLanguage(), code);
}

void TestLanguages::setup_data()
{
    QTest::addColumn<QString>("app_language");
    QTest::addColumn<QString>("system");      // LC_ALL
    QTest::addColumn<QStringList>("files");   // language codes with a file in translator/
    QTest::addColumn<QString>("loaded");      // file name of the loaded file, "" for none
    QTest::addColumn<QString>("start");       // tr("Start")
    QTest::addColumn<QString>("japanese");    // display name of "language_ja"

    const QStringList ja{"language_ja"};
    // language_en.qm here is a copy of the Japanese file, which shows whether
    // tr consults it.
    const QStringList both{"language_ja", "language_en"};
    QTest::newRow("language_ja") << "language_ja" << "en_US.UTF-8" << ja << "language_ja.qm" << "変換開始" << "日本語";
    // The setting wins over the system's language: French is not offered, and the result is
    // English although the system is Japanese. The Japanese "Start" proves that the loaded file
    // was consulted.
    QTest::newRow("not offered: English file, still consulted")
        << "language_fr" << "ja_JP.UTF-8" << both << "language_en.qm" << "変換開始" << "日本語";
    QTest::newRow("language_en: texts unchanged")
        << "language_en" << "ja_JP.UTF-8" << both << "language_en.qm" << "Start" << "Japanese";
    QTest::newRow("system Japanese") << "" << "ja_JP.UTF-8" << ja << "language_ja.qm" << "変換開始" << "日本語";
    // With no setting and a Chinese system the choice falls to English. There is no language_en.qm
    // in this row, so nothing is loaded and the texts stay as written.
    QTest::newRow("system Chinese: English") << "" << "zh_CN.UTF-8" << ja << "" << "Start" << "Japanese";
    QTest::newRow("no translator folder") << "language_ja" << "ja_JP.UTF-8" << QStringList() << "" << "Start"
                                          << "Japanese";
}

void TestLanguages::setup()
{
    QFETCH(QString, app_language);
    QFETCH(QString, system);
    QFETCH(QStringList, files);
    QFETCH(QString, loaded);
    QFETCH(QString, start);
    QFETCH(QString, japanese);

    // The program's folder holds the files; the working folder holds a
    // copy of every file, which must never be read.
    QTemporaryDir program;
    QTemporaryDir cwd;
    QVERIFY(program.isValid() && cwd.isValid());
    QVERIFY(QDir(cwd.path()).mkdir(QStringLiteral("translator")));
    for (const QString &code : {QStringLiteral("language_ja"), QStringLiteral("language_en")})
        QVERIFY(QFile::copy(built_qm(), cwd.filePath(QStringLiteral("translator/") + code + QStringLiteral(".qm"))));
    if (!files.isEmpty()) {
        QVERIFY(QDir(program.path()).mkdir(QStringLiteral("translator")));
        for (const QString &code : files)
            QVERIFY(QFile::copy(built_qm(), program.filePath(QStringLiteral("translator/") + code + QStringLiteral(".qm"))));
    }
    // Makes a lookup relative to the working folder succeed with the wrong file, which the
    // absolutePath() check below would reveal. cleanup() changes back to the start folder.
    QVERIFY(QDir::setCurrent(cwd.path()));
    conf->set(QStringLiteral("app_language"), app_language);
    LocaleEnv env(system, QStringLiteral("-"), QStringLiteral("-"));

    LogCapture log;
    installed_ = setup_language(program.path());
    // A translator is expected even when no file was loaded; its filePath() is then empty, which
    // matches the empty name in those rows.
    QVERIFY(installed_);
    QCOMPARE(QFileInfo(installed_->filePath()).fileName(), loaded);
    if (!loaded.isEmpty())
        QCOMPARE(QFileInfo(installed_->filePath()).absolutePath(), QDir(program.path()).filePath("translator"));
    QCOMPARE(::tr("Start"), start);
    // Qt's own dialogs speak Japanese exactly when the Japanese file is in use.
    const bool japanese_ui = loaded == QLatin1String("language_ja.qm");
    QCOMPARE(QCoreApplication::translate("QFileDialog", "Look in:") != QLatin1String("Look in:"), japanese_ui);
    // But for the reasons Qt gives for a file or a picture that cannot be
    // read or written: they only reach the log, whose texts stay English.
    QFile missing(cwd.filePath(QStringLiteral("missing")));
    QVERIFY(!missing.open(QIODevice::ReadOnly));
    QCOMPARE(missing.errorString(), no_such_file_text());
    QBuffer junk;
    // Starts like a PNG file but has no image data after the signature, so reading fails and sets
    // an error text.
    junk.setData("\x89PNG\r\n\x1a\n but nothing more");
    QImageReader reader(&junk);
    QVERIFY(reader.read().isNull());
    QCOMPARE(reader.errorString(), QStringLiteral("Unable to read image data"));
    QCOMPARE(MultiLanguage.keys(), (QStringList{"language_en", "language_ja"}));
    QCOMPARE(MultiLanguage.value(QStringLiteral("language_ja")), japanese);
    QVERIFY2(log.errors().isEmpty(), qPrintable(log.errors().join('\n')));
    // The chosen code is not written back.
    QCOMPARE(conf_text(QStringLiteral("app_language")), app_language);
}

void TestLanguages::literalReader_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("plain and global") << R"(a = ::tr("One"); b = tr("Two");)" << QStringList{"One", "Two"};
    QTest::newRow("joined pieces") << "tr(\"Joined \" \"text\")" << QStringList{"Joined text"};
    QTest::newRow("over lines, with a comment between")
        << "tr(\"First line\\n\"  // why\n   \"second\")" << QStringList{"First line\nsecond"};
    QTest::newRow("escapes decoded once") << R"(tr("a\\nb \"q\" \x41\101 \u00e9"))"
                                          << QStringList{QString::fromUtf8("a\\nb \"q\" AA \xc3\xa9")};
    QTest::newRow("wrapped") << R"(tr(QStringLiteral("Wrapped")))" << QStringList{"Wrapped"};
    QTest::newRow("tr_ui: the text, not the context")
        << R"(tr_ui("uiMain", "Start", nullptr))" << QStringList{"Start"};
    QTest::newRow("raw string") << "tr(R\"x(raw \"text\")x\")" << QStringList{"raw \"text\""};
    // The ')' in quotes and the escaped quotes inside the string test that neither upsets the
    // reading of the real call at the end.
    QTest::newRow("not in comments or strings")
        << "// tr(\"c1\")\n/* tr(\"c2\") */ s = \"tr(\\\"s\\\")\"; c = ')'; tr(\"real\");" << QStringList{"real"};
    QTest::newRow("not a member's tr, not a text made at run time")
        << R"(x.tr("member"); p->tr("pointer"); tr(name); tr("a" + b); retr("no");)" << QStringList();
}

void TestLanguages::literalReader()
{
    QFETCH(QString, source);
    QFETCH(QStringList, texts);
    QCOMPARE(SourceTokens(source).trTexts(), texts);
}

void TestLanguages::everyTextHasJapanese()
{
    {
        // lupdate is a tool of the machine that builds; the tests of a cross
        // build (Windows programs made on Linux) cannot start it. The sources
        // are the same, and so is this check where they are built.
        QProcess probe;
        // Run before source_texts(), which would report a tool that cannot start as an error and
        // fail the test instead of skipping it.
        probe.start(QStringLiteral(VM_LUPDATE), {QStringLiteral("-version")});
        if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit)
            QSKIP("lupdate, the build machine's tool, does not run here");
    }
    QTemporaryDir tmp;
    QVERIFY(tmp.isValid());
    QString error;
    QStringList sources = source_texts(tmp.filePath(QStringLiteral("sources.ts")), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    sources << literal_tr_texts(&error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    sources.removeDuplicates();
    // One text of a layout file and one of a plain function: both readers work.
    QVERIFY(sources.contains(QStringLiteral("Start")));
    QVERIFY(sources.contains(QStringLiteral("Japanese")));

    const QMap<QString, QString> ts = ts_translations(QStringLiteral(VM_SOURCE_DIR "/translator/language_ja.ts"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTranslator qm;
    QVERIFY(qm.load(built_qm()));

    // Collected instead of failing at the first one, so a single run names all the texts that
    // still need work.
    QStringList missing;
    for (const QString &text : sources) {
        if (!ts.contains(text))
            missing << QStringLiteral("not in language_ja.ts: \"%1\"").arg(text);
        else if (qm.translate("@default", text.toUtf8().constData()) != ts.value(text))
            missing << QStringLiteral("built language_ja.qm differs for \"%1\"").arg(text);
    }
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestLanguages)
#include "test_languages.moc"

// Interface languages: the offered languages, the system's language and the
// translator installed at start.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

class QTranslator;

// Offered languages: code -> display name in the chosen language. The keys
// sort in the order the languages are offered ("language_en", "language_ja").
extern QMap<QString, QString> MultiLanguage;

// Fills MultiLanguage, each display name passed through tr.
void getMultiLang();

// Language code for the system's interface language; "language_en" when the
// system gives none or one without a match.
QString sysLanguage();

// Language code for a system language name such as "ja_JP.UTF-8", "ja-JP" or
// "\"ja-J": the first of zh, ja, en, fr, it, es, nl, de found anywhere in the
// lower-cased name; "language_en" when none is found or the name is empty.
QString language_for_name(const QString &name);

// System name from the output of "defaults read .GlobalPreferences
// AppleLanguages": the output without CR, LF and blanks, its 2nd to 5th
// characters.
QString mac_language_name(const QByteArray &defaults_output);

// System name from the environment of a Linux or other Unix desktop: the
// first of LC_ALL, LC_MESSAGES and LANG that is set and not empty.
QString posix_language_name();

// Base names tried for the translation file of `code`, in order, all
// relative to `program_dir`, the folder of the program's executable (never
// to the working folder, which a file association or a terminal sets
// anywhere): "translator/<code>" beside the program (a build, a Windows
// installation), then the installed translations folder (share/ of a Unix
// installation, Contents/Resources of a macOS app bundle). None without a
// folder.
QStringList translator_base_names(const QString &code, const QString &program_dir);

// The language set-up of the start: picks the code (app_language, else the
// system's), loads its translation file, looked up from `program_dir`, into
// a new translator that the application keeps and installs it, and refills
// MultiLanguage. Returns the installed translator (null when the set-up
// failed; the failure is logged). Without `program_dir`, the folder of the
// running program's executable.
QTranslator *setup_language();
QTranslator *setup_language(const QString &program_dir);

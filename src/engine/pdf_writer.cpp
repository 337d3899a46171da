#include "engine/pdf_writer.h"

#include "engine/cancel.h"
#include "engine/epub2pdf.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>

namespace epub2pdf {

namespace engine {

namespace {

const char *const PRODUCER = "Tallowmere Vellumark 1.0.1.44";

std::string native_path(const QString &path)
{
#ifdef _WIN32
    return path.toUtf8().toStdString();  // qpdf opens UTF-8 names on Windows
#else
    return QFile::encodeName(path).toStdString();
#endif
}

std::filesystem::path fs_path(const QString &path)
{
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

void set_document_info(QPDF &pdf, const PdfInfo &info)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (!info.title.isEmpty())
        dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(info.title.toStdString()));
    if (!info.author.isEmpty())
        dict.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(info.author.toStdString()));
    dict.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(PRODUCER));
    trailer.replaceKey("/Info", pdf.makeIndirectObject(dict));

    QPDFObjectHandle root = pdf.getRoot();
    if (!info.lang.isEmpty())
        root.replaceKey("/Lang", QPDFObjectHandle::newUnicodeString(info.lang.toStdString()));
    if (info.rtl) {
        QPDFObjectHandle prefs = root.getKey("/ViewerPreferences");
        if (!prefs.isDictionary()) {
            prefs = QPDFObjectHandle::newDictionary();
            root.replaceKey("/ViewerPreferences", prefs);
        }
        prefs.replaceKey("/Direction", QPDFObjectHandle::newName("/R2L"));
    } else if (root.getKey("/ViewerPreferences").isDictionary()) {
        root.getKey("/ViewerPreferences").removeKey("/Direction");
    }
}

// Creates a new, empty file beside `outfile` whose name no other file has.
QString make_temp_beside(const QString &outfile)
{
    const QFileInfo out(outfile);
    const QDir dir = out.absoluteDir();
    if (!dir.exists())
        throw std::runtime_error(("Cannot write " + outfile + ": the folder does not exist").toStdString());
    QString last_error;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.%2.part")
                                 .arg(out.fileName())
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
        QFile file(dir.filePath(name));
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            return file.fileName();
        }
        last_error = file.errorString();
        if (file.exists())
            continue;
        break;
    }
    throw std::runtime_error(("Cannot write " + outfile + ": " + last_error).toStdString());
}

// Hex form of the fixed identifier that qpdf writes when asked for a static
// one; replaced by the document's own below.
const char STATIC_ID_HEX[] = "<31415926535897932384626433832795>";

// Writes `id` over both parts of the fixed identifier in the trailer at the
// end of `path` (same length, so no offset changes).
void put_document_id(const QString &path, const QByteArray &id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    const qint64 tail = std::min<qint64>(file.size(), 4096);
    if (!file.seek(file.size() - tail))
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
    QByteArray end = file.read(tail);
    const int trailer = end.lastIndexOf("trailer");
    const QByteArray fixed(STATIC_ID_HEX);
    const QByteArray mine = "<" + id.toHex() + ">";
    int replaced = 0;
    for (int at = end.indexOf(fixed, trailer); trailer >= 0 && at >= 0; at = end.indexOf(fixed, at + 1)) {
        end.replace(at, fixed.size(), mine);
        ++replaced;
    }
    if (replaced != 2 || !file.seek(file.size() - tail) || file.write(end) != end.size() || !file.flush())
        throw std::runtime_error(("Cannot write " + path + ": " + file.errorString()).toStdString());
}

}  // namespace

void write_pdf_file(QPDF &pdf, const QString &outfile, const PdfInfo &info, const QByteArray &id)
{
    set_document_info(pdf, info);
    const QString temp = make_temp_beside(outfile);
    try {
        QPDFWriter writer(pdf);
        // The file is new and empty: it is opened without truncating it.
        // ext4 takes the truncation of a file for a rewrite in place and
        // then pushes all its data towards the disk when it is closed, on
        // this thread (30 ms for 70 MB here).
        const std::string name = native_path(temp);
        writer.setOutputFile(name.c_str(), QUtil::safe_fopen(name.c_str(), "rb+"), true);
        // Stream data goes out exactly as the document holds it: pictures
        // are never decoded again, pages copied from other files keep theirs.
        writer.setCompressStreams(false);
        writer.setDecodeLevel(qpdf_dl_none);
        // An identifier given by the caller saves hashing the whole output.
        if (id.size() == 16)
            writer.setStaticID(true);
        else
            writer.setDeterministicID(true);
        // The writer reports its progress often enough (every percent of the
        // objects written) to stop a cancelled conversion in time.
        if (const std::atomic_bool *cancel = current_cancel()) {
            writer.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>(
                [cancel](int) { check_cancel(cancel); }));
        }
        QPDFObjectHandle version = pdf.getRoot().getKey("/Version");
        if (version.isName() && version.getName().size() > 1)
            writer.setMinimumPDFVersion(version.getName().substr(1));
        writer.write();
        if (id.size() == 16)
            put_document_id(temp, id);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    std::error_code ec;
    std::filesystem::rename(fs_path(temp), fs_path(outfile), ec);
    if (ec) {
        QFile::remove(temp);
        throw std::runtime_error(("Cannot write " + outfile + ": " + QString::fromStdString(ec.message())).toStdString());
    }
}

}  // namespace engine

}  // namespace epub2pdf

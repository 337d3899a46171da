#include "engine/pdf_writer.h"

#include "common/errno_text.h"
#include "common/file_paths.h"
#include "common/os_calls.h"
#include "common/product.h"
#include "engine/cancel.h"
#include "engine/epub2pdf.h"
#include "engine/failure.h"

#include <QFile>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <system_error>
#include <stdexcept>

namespace epub2pdf {

namespace engine {

namespace {

// The failure of a picture's data while write_pdf_file writes, kept in that
// call's own variable: a thread holds only a pointer to it (a thread_local
// object with a destructor is unsafe where thread-local storage is
// emulated, as with MinGW).
thread_local std::exception_ptr *t_stream_failure = nullptr;

// Points this thread's stream failures at `kept` while it lives.
class StreamFailureScope {
public:
    explicit StreamFailureScope(std::exception_ptr *kept) : previous_(t_stream_failure) { t_stream_failure = kept; }
    ~StreamFailureScope() { t_stream_failure = previous_; }
    StreamFailureScope(const StreamFailureScope &) = delete;
    StreamFailureScope &operator=(const StreamFailureScope &) = delete;

private:
    std::exception_ptr *previous_;
};

// A failed write of `path`, in plain words: a full disk is said to be one.
[[noreturn]] void fail_to_write(const QString &path, int code)
{
    if (code == ENOSPC)
        fail(FailureKind::DiskFull, QString(), path);
    fail(FailureKind::CannotWrite, QString(), path + QStringLiteral(": ") + QString::fromStdString(errno_text(code)));
}

// A failure of qpdf's writer, told by what it names: the output (a write
// that failed), or a page file whose data it was reading.
[[noreturn]] void fail_from_writer(const QString &outfile)
{
    const int code = errno;
    try {
        throw;
    } catch (const Cancelled &) {
        throw;
    } catch (const ConversionFailure &) {
        throw;
    } catch (const QPDFExc &e) {
        const QString file = QString::fromStdString(e.getFilename());
        if (!file.isEmpty() && file != outfile && file != QString::fromUtf8(path_bytes(outfile)))
            fail(FailureKind::DamagedPageFile, file, QString::fromStdString(e.getMessageDetail()));
        if (code == ENOSPC)
            fail_to_write(outfile, code);
        fail(FailureKind::CannotWrite, QString(), outfile + QStringLiteral(": ") + QString::fromStdString(e.getMessageDetail()));
    } catch (const std::system_error &e) {
        fail_to_write(outfile, e.code().value());
    } catch (const std::exception &e) {
        const std::string what = e.what();
        if (code == ENOSPC || what.find(std::strerror(ENOSPC)) != std::string::npos)
            fail_to_write(outfile, ENOSPC);
        throw;
    }
}

// The file a PDF is written to, through stdio so that a write, a flush or a
// close that fails is always seen: qpdf's own file output lets a flush that
// fails pass, and a full disk would give a PDF cut short.
class OutputFile {
public:
    explicit OutputFile(const QString &path) : path_(path)
    {
        // The same bytes as qpdf gets (the long-path form on Windows).
        int code = 0;
        file_ = open_for_rewrite(path_bytes(path).toStdString(), code);
        if (!file_)
            fail_with(code);
    }
    ~OutputFile() { abandon(); }
    OutputFile(const OutputFile &) = delete;
    OutputFile &operator=(const OutputFile &) = delete;

    std::FILE *get() const { return file_; }

    // Bytes written so far, buffered ones included.
    qint64 position() const
    {
        return qint64(file_position(file_));
    }

    // Writes out what is buffered and closes the file; throws when any of
    // it did not reach the file.
    void close()
    {
        int code = 0;
        if (std::fflush(file_) != 0 || std::ferror(file_))
            code = errno ? errno : EIO;
        if (std::fclose(file_) != 0 && code == 0)
            code = errno ? errno : EIO;
        file_ = nullptr;
        if (code != 0)
            fail_with(code);
    }

    void abandon()
    {
        if (file_)
            std::fclose(file_);
        file_ = nullptr;
    }

private:
    [[noreturn]] void fail_with(int code) const { fail_to_write(path_, code); }

    QString path_;
    std::FILE *file_ = nullptr;
};

void set_document_info(QPDF &pdf, const PdfInfo &info)
{
    QPDFObjectHandle trailer = pdf.getTrailer();
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    if (!info.title.isEmpty())
        dict.replaceKey("/Title", QPDFObjectHandle::newUnicodeString(info.title.toStdString()));
    if (!info.author.isEmpty())
        dict.replaceKey("/Author", QPDFObjectHandle::newUnicodeString(info.author.toStdString()));
    dict.replaceKey("/Producer", QPDFObjectHandle::newUnicodeString(
                                        (QStringLiteral("Tallowmere Vellumark ") + product_version()).toStdString()));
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

// Hex form of the fixed identifier that qpdf writes when asked for a static
// one; replaced by the document's own below.
const char STATIC_ID_HEX[] = "<31415926535897932384626433832795>";

// Writes `id` over both parts of the fixed identifier in the trailer at the
// end of `path` (same length, so no offset changes).
void put_document_id(const QString &path, const QByteArray &id)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        fail(FailureKind::CannotWrite, QString(), path + QStringLiteral(": ") + file.errorString());
    const qint64 tail = std::min<qint64>(file.size(), 4096);
    if (!file.seek(file.size() - tail))
        fail(FailureKind::CannotWrite, QString(), path + QStringLiteral(": ") + file.errorString());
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
        fail(FailureKind::CannotWrite, QString(), path + QStringLiteral(": ") + file.errorString());
}

}  // namespace

void write_pdf_file(QPDF &pdf, const QString &outfile, const PdfInfo &info, const QByteArray &id,
                    const std::function<void(qint64 bytes)> &written)
{
    set_document_info(pdf, info);
    // Emptying what the file held; a file that cannot be opened is left as
    // it is.
    OutputFile file(outfile);
    std::exception_ptr stream_failure;
    const StreamFailureScope stream_scope(&stream_failure);
    try {
        QPDFWriter writer(pdf);
        writer.setOutputFile(path_bytes(outfile).constData(), file.get(), false);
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
        const std::atomic_bool *cancel = current_cancel();
        if (cancel || written) {
            writer.registerProgressReporter(std::make_shared<QPDFWriter::FunctionProgressReporter>(
                [cancel, &written, &file](int) {
                    check_cancel(cancel);
                    if (written)
                        written(file.position());
                }));
        }
        QPDFObjectHandle version = pdf.getRoot().getKey("/Version");
        if (version.isName() && version.getName().size() > 1)
            writer.setMinimumPDFVersion(version.getName().substr(1));
        writer.write();
        file.close();
        if (id.size() == 16)
            put_document_id(outfile, id);
    } catch (...) {
        // What was written is no PDF.
        const int code = errno;
        file.abandon();
        QFile::remove(outfile);
        // The data of a picture failed to be made: qpdf passes that on in
        // words of its own, the failure itself is the one to tell.
        if (stream_failure)
            std::rethrow_exception(stream_failure);
        errno = code;
        fail_from_writer(outfile);
    }
}

void keep_stream_failure()
{
    if (t_stream_failure)
        *t_stream_failure = std::current_exception();
}

}  // namespace engine

bool read_whole_pdf(const QString &path, QString *title)
{
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        // A file cut short has no cross-reference table at its end: qpdf
        // would rebuild one, which is what must not count here.
        pdf.setAttemptRecovery(false);
        pdf.processFile(path_bytes(path).constData());
        if (pdf.anyWarnings() || pdf.getAllPages().empty())
            return false;
        if (title) {
            QPDFObjectHandle value = pdf.getTrailer().getKey("/Info").getKey("/Title");
            *title = value.isString() ? QString::fromStdString(value.getUTF8Value()) : QString();
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

}  // namespace epub2pdf

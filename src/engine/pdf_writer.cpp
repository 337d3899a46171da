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

#ifndef _WIN32
#include <qpdf/Pipeline.hh>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// The writer's output, written to the file by a thread of its own: qpdf
// writes on the converting thread, one piece after the other, and giving
// the file its pages is most of what writing a picture book costs. The
// bytes are gathered into chunks of CHUNK, each written at its place in the
// file (pwrite) by that thread while the writer goes on with the next ones;
// at most CHUNKS are in hand, their buffers reused. One thread: a file
// system takes the file's lock for each write, so a second one would only
// wait (measured: two took longer than one). What lands in the file is
// exactly what the writer wrote, in its order. A write that fails is told
// at the writer's next write, or by wait().
class ParallelOutput : public Pipeline {
public:
    explicit ParallelOutput(int fd) : Pipeline("qpdf output", nullptr), fd_(fd) {}
    ~ParallelOutput() override { stop(); }
    ParallelOutput(const ParallelOutput &) = delete;
    ParallelOutput &operator=(const ParallelOutput &) = delete;

    void write(unsigned char const *data, size_t len) override
    {
        while (len > 0) {
            if (!current_)
                current_ = take_free();
            const size_t n = std::min(len, CHUNK - fill_);
            std::memcpy(current_.get() + fill_, data, n);
            fill_ += n;
            data += n;
            len -= n;
            if (fill_ == CHUNK)
                hand_over();
        }
    }

    // The writer finishes its output after every stream; the chunk stays
    // in hand until it is full (one wake-up of a writing thread for each
    // mebibyte, each chunk at an offset that is a multiple of its size),
    // and wait() hands the last one over.
    void finish() override {}

    // Bytes written so far, those still in hand included.
    qint64 position() const { return qint64(at_ + fill_); }

    // Waits until every chunk is in the file; throws std::system_error when
    // a write failed.
    void wait()
    {
        if (fill_ > 0)
            hand_over();
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return queue_.empty() && busy_ == 0; });
        throw_failure();
    }

private:
    static constexpr size_t CHUNK = size_t(1) << 20;
    static constexpr size_t CHUNKS = 4;
    static constexpr size_t WRITERS = 1;

    struct Chunk {
        std::unique_ptr<unsigned char[]> data;
        size_t size;
        off_t at;
    };

    // With the lock held.
    void throw_failure() const
    {
        if (error_ != 0)
            throw std::system_error(error_, std::generic_category());
    }

    std::unique_ptr<unsigned char[]> take_free()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        throw_failure();
        if (free_.empty() && made_ < CHUNKS) {
            ++made_;
            return std::unique_ptr<unsigned char[]>(new unsigned char[CHUNK]);
        }
        changed_.wait(lock, [&] { return !free_.empty() || error_ != 0; });
        throw_failure();
        std::unique_ptr<unsigned char[]> chunk = std::move(free_.back());
        free_.pop_back();
        return chunk;
    }

    void hand_over()
    {
        Chunk chunk{std::move(current_), fill_, off_t(at_)};
        at_ += fill_;
        fill_ = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            throw_failure();
            if (threads_.size() < WRITERS && !no_threads_) {
                try {
                    threads_.emplace_back([this] { work(); });
                } catch (const std::system_error &) {
                    no_threads_ = threads_.empty();
                }
            }
            if (!no_threads_) {
                queue_.push_back(std::move(chunk));
                changed_.notify_all();
                return;
            }
        }
        // No thread: written here.
        const int code = put(chunk);
        std::lock_guard<std::mutex> lock(mutex_);
        free_.push_back(std::move(chunk.data));
        if (code != 0 && error_ == 0)
            error_ = code;
        throw_failure();
    }

    // Writes the chunk at its place; 0 or the failure's errno.
    int put(const Chunk &chunk) const
    {
        for (size_t done = 0; done < chunk.size;) {
            const ssize_t put = ::pwrite(fd_, chunk.data.get() + done, chunk.size - done, chunk.at + off_t(done));
            if (put < 0 && errno == EINTR)
                continue;
            if (put < 0)
                return errno ? errno : EIO;
            if (put == 0)
                return EIO;
            done += size_t(put);
        }
        return 0;
    }

    void work()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return stop_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Chunk chunk = std::move(queue_.front());
            queue_.erase(queue_.begin());
            ++busy_;
            // After a failure the rest is not written: the file is removed.
            const bool failed = error_ != 0;
            lock.unlock();
            const int code = failed ? 0 : put(chunk);
            lock.lock();
            --busy_;
            if (code != 0 && error_ == 0)
                error_ = code;
            free_.push_back(std::move(chunk.data));
            changed_.notify_all();
        }
    }

    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread &t : threads_)
            t.join();
        threads_.clear();
    }

    const int fd_;
    std::unique_ptr<unsigned char[]> current_;
    size_t fill_ = 0;  // bytes in current_
    quint64 at_ = 0;   // the file offset of current_
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Chunk> queue_;
    std::vector<std::unique_ptr<unsigned char[]>> free_;
    size_t made_ = 0;
    size_t busy_ = 0;
    int error_ = 0;
    bool stop_ = false;
    bool no_threads_ = false;
    std::vector<std::thread> threads_;
};
#endif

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
#ifdef _WIN32
        QPDFWriter writer(pdf);
        writer.setOutputFile(path_bytes(outfile).constData(), file.get(), false);
        const auto position = [&file] { return file.position(); };
#else
        ParallelOutput output(::fileno(file.get()));
        QPDFWriter writer(pdf);
        writer.setOutputPipeline(&output);
        const auto position = [&output] { return output.position(); };
#endif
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
                [cancel, &written, &position](int) {
                    check_cancel(cancel);
                    if (written)
                        written(position());
                }));
        }
        QPDFObjectHandle version = pdf.getRoot().getKey("/Version");
        if (version.isName() && version.getName().size() > 1)
            writer.setMinimumPDFVersion(version.getName().substr(1));
        writer.write();
#ifndef _WIN32
        output.wait();
#endif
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

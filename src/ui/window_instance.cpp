/*
 * Lets one start per user and configuration folder own a lock and a local socket, while later
 * starts pass their book paths to it. claim() has find_place() choose the lock path and server
 * name, then tries the lock: the start that gets it is First and can go on to listen(), another
 * one delivers its books through send(). On the listening side each connection gathers bytes in
 * received_ until a whole message is there, gets its answer, and the paths go to the callback
 * given to listen(). A start that can do neither is Alone, with the reason in note_.
 */
#include "window_instance.h"

#include "common/errno_text.h"
#include "common/file_paths.h"
#include "common/handover_message.h"
#include "common/log.h"
#include "common/os_calls.h"
#include "common/owner_lock.h"
#include "common/product.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// Pause between two tries to reach a window that is starting or ending.
constexpr int RETRY_PAUSE_MS = 100;
// One try to connect; a window that listens answers at once.
constexpr int CONNECT_TRY_MS = 1000;

// Never negative: with a budget of 1000 and 1200 ms gone the result is 0, since Qt's wait
// functions take -1 as no limit.
int left_of(int budget_ms, const QElapsedTimer &clock)
{
    return std::max(0, budget_ms - int(clock.elapsed()));
}

}  // namespace

// The first 16 hex digits (64 bits) of a SHA-256, so that the names built from it stay short. The
// line break keeps "ab" with "c" apart from "a" with "bc", and cleanPath() gives "/x/conf/" and
// "/x/conf" one key.
QString instance_key(const QString &user, const QString &config_root)
{
    const QByteArray text = user.toUtf8() + '\n' + QDir::cleanPath(config_root).toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex().left(16));
}

struct WindowInstance::Held {
    owner_lock::OwnerLock lock;
};

WindowInstance::WindowInstance(QObject *parent) : QObject(parent) {}

// Defined here, where Held is a complete type, as lock_ needs for deleting it.
WindowInstance::~WindowInstance() = default;

// Fills server_name_ and lock_path_, or returns false with the reason in note_. Two starts find
// each other only if they come to the same folder and key here.
bool WindowInstance::find_place()
{
    const QString user = QString::fromStdString(current_user());
    const QString key = instance_key(user, CONFPATH);
    QString folder;
    if (local_sockets_are_files()) {
        // The user's runtime folder when the system gives one (private to the
        // user, emptied at log-out); otherwise a private folder of the user's
        // own in the temporary folder.
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        // A runtime folder that is unset, relative or not private is passed over without an error.
        if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) &&
            is_private_folder(path_bytes(runtime).toStdString())) {
            folder = runtime;
        } else {
            folder = QDir(QDir::tempPath()).filePath(QStringLiteral("vellumark-") + user);
            const std::string bytes = path_bytes(folder).toStdString();
            if (const int code = make_private_folder(bytes)) {
                note_ = QStringLiteral("cannot make %1: %2").arg(folder, QString::fromStdString(errno_text(code)));
                return false;
            }
            // Checked even after the folder was made without an error: the temporary folder may be
            // shared, and the name could already belong to somebody else.
            if (!is_private_folder(bytes)) {
                note_ = QStringLiteral("%1 is not a folder of this user's alone").arg(folder);
                return false;
            }
        }
        server_name_ = QDir(folder).filePath(QStringLiteral("vellumark-") + key + QStringLiteral(".socket"));
    } else {
        // The temporary folder is the user's own; a pipe name is not a file.
        folder = QDir::tempPath();
        server_name_ = QStringLiteral("vellumark-") + key;
    }
    lock_path_ = QDir(folder).filePath(QStringLiteral("vellumark-") + key + QStringLiteral(".lock"));
    return true;
}

// Each round begins with the lock again, so a start that was waiting for a window which then ends
// takes its place as First.
WindowInstance::Role WindowInstance::claim(const QStringList &books)
{
    if (!find_place())
        return Role::Alone;
    // Encoded once for all rounds. An empty result counts only further down, when there is a
    // window to send to: a First start has no need of the message.
    const QByteArray message = encode_handover(books);
    const owner_lock::NativePath lock_path = native_path(lock_path_);
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        auto held = std::make_unique<Held>();
        std::string error;
        bool exists = false;
        held->lock = owner_lock::OwnerLock::create(lock_path, error, &exists);
        owner_lock::OwnerLock::Probe probe = owner_lock::OwnerLock::Probe::Free;
        // A lock file that already exists is no error yet: take() tells whether its owner still
        // runs or has left it behind.
        if (!held->lock.held()) {
            if (!exists) {
                note_ = QStringLiteral("cannot make the lock %1: %2").arg(lock_path_, QString::fromStdString(error));
                return Role::Alone;
            }
            probe = owner_lock::OwnerLock::take(lock_path, held->lock);
        }
        if (probe == owner_lock::OwnerLock::Probe::Free) {
            // Whoever made a socket file there has ended: it would stand in
            // the way of listening.
            lock_ = std::move(held);
            // Only after the lock is ours; earlier, this could remove the socket of a running
            // window.
            QLocalServer::removeServer(server_name_);
            return Role::First;
        }
        if (probe != owner_lock::OwnerLock::Probe::Held) {
            note_ = QStringLiteral("cannot take the lock %1").arg(lock_path_);
            return Role::Alone;
        }
        if (message.isEmpty()) {
            note_ = QStringLiteral("too many books to hand over (%1)").arg(books.size());
            return Role::Alone;
        }
        const int left = left_of(CONNECT_WAIT_MS, clock);
        if (left == 0) {
            note_ = QStringLiteral("the running window could not be reached");
            return Role::Alone;
        }
        // Only NotReached leads to another round; the other results are final, and send() has put
        // the reason for a failure in note_.
        switch (send(message, left)) {
        case Sent::Taken:
            return Role::HandedOver;
        case Sent::Refused:
        case Sent::NoAnswer:
            return Role::Alone;
        case Sent::NotReached:
            // Cut to what remains: with 30 ms left it sleeps 30, not 100, and the lock is tried
            // once more before giving up.
            QThread::msleep(std::min(RETRY_PAUSE_MS, left_of(CONNECT_WAIT_MS, clock)));
            break;
        }
    }
}

// connect_ms limits the connecting alone; writing and waiting for the answer share ANSWER_WAIT_MS.
// NotReached means that trying again may help.
WindowInstance::Sent WindowInstance::send(const QByteArray &message, int connect_ms)
{
    QLocalSocket socket;
    socket.connectToServer(server_name_);
    if (!socket.waitForConnected(std::min(connect_ms, CONNECT_TRY_MS)))
        return Sent::NotReached;
    // The window comes to the front at the hand-over: the system lets it
    // only when this start, which the user has just made, says so.
    allow_window_to_come_forward();
    QElapsedTimer clock;
    clock.start();
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(left_of(ANSWER_WAIT_MS, clock))) {
            if (socket.state() != QLocalSocket::ConnectedState)
                return Sent::NotReached;  // closed by a window that ends or is busy with others
            note_ = QStringLiteral("the running window took no message");
            return Sent::NoAnswer;
        }
    }
    QByteArray reply;
    for (;;) {
        HandoverStatus status = HandoverStatus::Malformed;
        // Parsed before the time is checked, so an answer that came with the last wait still
        // counts.
        switch (read_handover_reply(reply, status)) {
        case ReplyRead::Read:
            if (status == HandoverStatus::Taken)
                return Sent::Taken;
            note_ = status == HandoverStatus::UnknownVersion
                        ? QStringLiteral("the running window is of another version")
                        : QStringLiteral("the running window refused the message");
            return Sent::Refused;
        case ReplyRead::Invalid:
            note_ = QStringLiteral("the running window gave an answer of another kind");
            return Sent::Refused;
        case ReplyRead::Incomplete:
            break;
        }
        const int left = left_of(ANSWER_WAIT_MS, clock);
        if (left == 0) {
            note_ = QStringLiteral("the running window did not answer");
            return Sent::NoAnswer;
        }
        const bool ready = socket.waitForReadyRead(left);
        // Asks for at most one byte beyond a full reply, which bounds the buffer whatever the
        // other side sends.
        reply += socket.read(HANDOVER_REPLY_BYTES + 1 - reply.size());
        // The window closes its end right after answering, so a closed socket counts as NotReached
        // only when nothing is left to read and the reply is still incomplete.
        if (!ready && socket.bytesAvailable() == 0 && socket.state() != QLocalSocket::ConnectedState &&
            read_handover_reply(reply, status) == ReplyRead::Incomplete)
            return Sent::NotReached;  // the window ended before it answered
    }
}

// Call it after claim() has returned First: it uses the server name found there and relies on the
// lock being held.
bool WindowInstance::listen(std::function<void(const QStringList &)> offered)
{
    offered_ = std::move(offered);
    server_ = new QLocalServer(this);
    // Has to be set before listen() to take effect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    bool ok = server_->listen(server_name_);
    if (!ok && server_->serverError() == QAbstractSocket::AddressInUseError) {
        // This program holds the lock: nobody else listens there.
        QLocalServer::removeServer(server_name_);
        ok = server_->listen(server_name_);
    }
    if (!ok) {
        note_ = server_->errorString();
        // Later starts would wait for a window that never answers: they
        // run windows of their own at once instead.
        lock_.reset();
        return false;
    }
    connect(server_, &QLocalServer::newConnection, this, &WindowInstance::accept_connections);
    return true;
}

void WindowInstance::accept_connections()
{
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        // Over the limit the connection is dropped unanswered; the sender's send() sees it closed
        // and returns NotReached, so it tries again while its time lasts.
        if (received_.size() >= MAX_CONNECTIONS) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // An entry in received_ marks a message not yet complete. It must exist before
        // read_connection() runs, which ignores sockets without one.
        received_.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read_connection(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { end_connection(socket); });
        // The socket is the timer's context, so the timer goes with it; a missing entry means that
        // the message was dealt with in time.
        QTimer::singleShot(ANSWER_WAIT_MS, socket, [this, socket] {
            if (!received_.contains(socket))
                return;
            LOG_ERROR(QStringLiteral("Failed to read books from another start: no whole message in time"));
            end_connection(socket);
            socket->abort();
        });
        // Bytes that came before readyRead was connected would raise no signal of their own.
        read_connection(socket);
    }
}

void WindowInstance::read_connection(QLocalSocket *socket)
{
    const auto found = received_.find(socket);
    if (found == received_.end())
        return;
    QByteArray &received = found.value();
    // Never more than one byte past the longest message.
    const qint64 room = qint64(HANDOVER_HEADER_BYTES) + HANDOVER_MAX_PAYLOAD + 1 - received.size();
    received += socket->read(room);
    const HandoverRead read = read_handover(received);
    if (read.state == HandoverRead::Incomplete)
        return;
    // Taken out before the answer is sent, so that later bytes, the timer and the disconnect find
    // nothing left to handle. The reference `received` is invalid from here on.
    received_.erase(found);
    if (read.state == HandoverRead::Invalid) {
        LOG_ERROR(QStringLiteral("Failed to read books from another start: ") + read.error);
        socket->write(encode_handover_reply(read.status));
        socket->disconnectFromServer();
        return;
    }
    // Answered before the callback runs, so the other start does not wait for the books to be
    // handled: Taken means read, not opened. disconnectFromServer() still sends what is waiting to
    // be written.
    socket->write(encode_handover_reply(HandoverStatus::Taken));
    socket->disconnectFromServer();
    LOG_DEBUG(QStringLiteral("Books from another start: %1").arg(read.paths.size()));
    if (offered_)
        offered_(read.paths);
}

// May run inside one of the socket's own signals, hence deleteLater() and not delete. A second
// call, as when the timer's abort() raises disconnected, changes nothing more.
void WindowInstance::end_connection(QLocalSocket *socket)
{
    received_.remove(socket);
    socket->deleteLater();
}

/*
 * Turns a list of paths into one length-prefixed message and back, and a status into a six-byte
 * answer and back. Both readers are handed all bytes received so far and keep nothing between
 * calls, so a caller appends new data and reads again while the result is incomplete. They test
 * the fields in the order in which they arrive: a wrong start is refused at once, and a length is
 * checked against its bound before it is used.
 */
#include "common/handover_message.h"

#include <QDir>
#include <QStringDecoder>

namespace {

// No terminating zero follows the four bytes, so each use passes the length 4.
const char MAGIC[4] = {'V', 'M', 'K', 'W'};

bool starts_with_magic(const QByteArray &bytes)
{
    return bytes.size() >= 4 && bytes.startsWith(QByteArray::fromRawData(MAGIC, 4));
}

quint32 read_be32(const char *p)
{
    // Plain char may be signed: a byte of 0x80 would widen to 0xFFFFFF80 and spoil the higher
    // bytes of the number.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

HandoverRead invalid(const QString &error, HandoverStatus status = HandoverStatus::Malformed)
{
    HandoverRead r;
    r.state = HandoverRead::Invalid;
    r.error = error;
    r.status = status;
    return r;
}

}  // namespace

QByteArray encode_handover(const QStringList &paths)
{
    // An empty result means refusal. An empty list is not refused: it gives the nine header bytes
    // with length 0.
    if (paths.size() > HANDOVER_MAX_PATHS)
        return QByteArray();
    QByteArray payload;
    for (const QString &path : paths) {
        const QByteArray bytes = path.toUtf8();
        // A zero byte within a path would end it early for the reader and start another one. The
        // size limit counts UTF-8 bytes, not characters.
        if (bytes.isEmpty() || bytes.size() > HANDOVER_MAX_PATH_BYTES || bytes.contains('\0'))
            return QByteArray();
        payload += bytes;
        payload += '\0';
        // Checked after each path, so the payload passes the bound by one path at most and the
        // cast to 32 bits cannot wrap.
        if (quint32(payload.size()) > HANDOVER_MAX_PAYLOAD)
            return QByteArray();
    }
    QByteArray message(MAGIC, 4);
    message += char(HANDOVER_VERSION);
    // High byte first, as read_be32 expects: a payload of 300 bytes is written as 0, 0, 1, 44.
    const auto n = quint32(payload.size());
    message += char((n >> 24) & 0xff);
    message += char((n >> 16) & 0xff);
    message += char((n >> 8) & 0xff);
    message += char(n & 0xff);
    return message + payload;
}

HandoverRead read_handover(const QByteArray &received)
{
    // What has come so far must agree with the start of a message.
    if (!QByteArray(MAGIC, 4).startsWith(received.left(4)))
        return invalid(QStringLiteral("not a hand-over message"));
    // A short but matching start, such as "VM" or nothing at all, ends here as Incomplete, the
    // default state of a HandoverRead.
    if (received.size() < 5)
        return HandoverRead();
    // Tested before the length, so that a message of another version is answered as such whatever
    // follows this byte.
    if (quint8(received.at(4)) != HANDOVER_VERSION) {
        return invalid(QStringLiteral("unknown message version %1").arg(quint8(received.at(4))),
                       HandoverStatus::UnknownVersion);
    }
    if (received.size() < HANDOVER_HEADER_BYTES)
        return HandoverRead();
    const quint32 length = read_be32(received.constData() + 5);
    if (length > HANDOVER_MAX_PAYLOAD)
        return invalid(QStringLiteral("message of %1 bytes is too long").arg(length));
    const qsizetype total = HANDOVER_HEADER_BYTES + qsizetype(length);
    if (received.size() < total)
        return HandoverRead();
    if (received.size() > total)
        return invalid(QStringLiteral("bytes after the message"));

    HandoverRead r;
    const QByteArray payload = received.mid(HANDOVER_HEADER_BYTES);
    // The loop below relies on this: with a zero byte at the very end, indexOf finds an end for
    // every path and cannot return -1.
    if (!payload.isEmpty() && !payload.endsWith('\0'))
        return invalid(QStringLiteral("path without its end"));
    // For "/a", zero, "/b", zero the payload has 6 bytes: start 0 finds its end at 2, start 3
    // finds it at 5, and start 6 leaves the loop.
    qsizetype start = 0;
    while (start < payload.size()) {
        const qsizetype end = payload.indexOf('\0', start);
        const qsizetype n = end - start;
        if (n == 0)
            return invalid(QStringLiteral("empty path"));
        if (n > HANDOVER_MAX_PATH_BYTES)
            return invalid(QStringLiteral("path of %1 bytes is too long").arg(n));
        if (r.paths.size() >= HANDOVER_MAX_PATHS)
            return invalid(QStringLiteral("more than %1 paths").arg(HANDOVER_MAX_PATHS));
        // Stateless makes a character cut off at the end of a path an error instead of keeping its
        // bytes for a later call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
        // The decoding runs when the result becomes a QString, so hasError() means something only
        // after this line.
        const QString path = utf8(QByteArrayView(payload.constData() + start, n));
        if (utf8.hasError())
            return invalid(QStringLiteral("path that is not UTF-8"));
        // The sender's working folder is not the window's: a relative path
        // would name another file here.
        if (!QDir::isAbsolutePath(path))
            return invalid(QStringLiteral("relative path"));
        r.paths.append(path);
        start = end + 1;
    }
    r.state = HandoverRead::Complete;
    return r;
}

QByteArray encode_handover_reply(HandoverStatus status)
{
    QByteArray reply(MAGIC, 4);
    reply += char(HANDOVER_VERSION);
    reply += char(status);
    return reply;
}

ReplyRead read_handover_reply(const QByteArray &received, HandoverStatus &status)
{
    if (!QByteArray(MAGIC, 4).startsWith(received.left(4)))
        return ReplyRead::Invalid;
    if (received.size() < HANDOVER_REPLY_BYTES)
        return ReplyRead::Incomplete;
    if (received.size() > HANDOVER_REPLY_BYTES || !starts_with_magic(received))
        return ReplyRead::Invalid;
    // The answer's version byte is the window's own: an older or newer
    // window still answers in this layout.
    const auto code = quint8(received.at(5));
    // Holds as long as the status values run without a gap from 0 to UnknownVersion: 3 is refused,
    // and the cast below gives a named value. `status` stays untouched on every other way out.
    if (code > quint8(HandoverStatus::UnknownVersion))
        return ReplyRead::Invalid;
    status = HandoverStatus(code);
    return ReplyRead::Read;
}

// The message in which a second start of the window program hands its books
// to the window that already runs, and the window's answer. The bytes come
// from another process: they are read with bounds on every length and taken
// for nothing more than paths to offer as books.
//
// Message: the 4 bytes "VMKW", a version byte (HANDOVER_VERSION), the
// payload's length as 4 bytes big-endian (at most HANDOVER_MAX_PAYLOAD),
// then the payload: each path in UTF-8 followed by one zero byte. An empty
// payload asks only that the window come to the front.
// Answer: "VMKW", the version byte, one status byte (HandoverStatus).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

constexpr quint8 HANDOVER_VERSION = 1;
constexpr int HANDOVER_HEADER_BYTES = 9;
constexpr int HANDOVER_REPLY_BYTES = 6;
// Far above any command line a system allows (2 MiB on Linux, 32 K
// characters on Windows).
constexpr quint32 HANDOVER_MAX_PAYLOAD = 4u * 1024u * 1024u;
constexpr int HANDOVER_MAX_PATHS = 100000;
constexpr int HANDOVER_MAX_PATH_BYTES = 32 * 1024;

enum class HandoverStatus : quint8 {
    Taken = 0,           // the window took the message
    Malformed = 1,       // the message broke the format or a bound
    UnknownVersion = 2,  // the message's version is not this program's
};

// The message for `paths` (absolute paths). Empty when it would break a
// bound (too many or too long paths, or an empty path among them).
QByteArray encode_handover(const QStringList &paths);

struct HandoverRead {
    enum State {
        Incomplete,  // more bytes are needed
        Complete,    // `paths` holds the message's paths
        Invalid,     // `error` says what is wrong; `status` is the answer
    };
    State state = Incomplete;
    QStringList paths;
    QString error;
    HandoverStatus status = HandoverStatus::Malformed;
};

// Reads the bytes received so far on one connection. A wrong start, an
// unknown version or a length beyond the bound is told as soon as the
// header is in, without waiting for the rest; bytes after the message, a
// path that is not UTF-8, empty, too long or not absolute make the message
// invalid.
HandoverRead read_handover(const QByteArray &received);

// The window's answer.
QByteArray encode_handover_reply(HandoverStatus status);

enum class ReplyRead { Incomplete, Invalid, Read };
// The answer in `received`; `status` is set when it was read. An answer of
// another format, an unknown status or bytes after it are invalid.
ReplyRead read_handover_reply(const QByteArray &received, HandoverStatus &status);

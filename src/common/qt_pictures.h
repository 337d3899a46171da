// Pictures read and written by Qt's image readers and writers, which live in
// Qt Gui: the formats other than JPEG and PNG, and cover thumbnails. The
// window links them in; the command line loads them only when a book needs
// them, so that starting it does not load Qt Gui and the libraries behind
// it (X11, OpenGL, fonts, D-Bus).
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <functional>

class QIODevice;

// The rows of a decoded picture: `height` rows of `width` pixels, one byte
// each (grey) or three (RGB), `stride` bytes apart from `bits`.
using QtPictureRows =
    std::function<void(int width, int height, bool grey, const unsigned char *bits, qsizetype stride)>;

struct QtPictureCodecs {
    // The size of the picture in `device` as its reader tells it without
    // decoding (format told by content); invalid when it cannot tell.
    QSize (*size)(QIODevice *device);
    // Decodes the picture in `device` (format told by content, the first
    // frame, not turned by its orientation) and hands its rows to `rows`:
    // grey for a grey picture without alpha, else RGB with the alpha
    // dropped (the colours stored beneath stay). False with `error` set to
    // the reader's text when it cannot.
    bool (*decode)(QIODevice *device, const QtPictureRows &rows, QString *error);
    // Writes `value`, the bytes of a picture file, as an RGB JPEG thumbnail
    // that fits 170 x 255 at `dstpath`. False with `error` set when it
    // cannot.
    bool (*thumbnail)(const QByteArray &value, const QString &dstpath, QString *error);
};

// The codecs: those registered by the program, else those of the module
// beside the program or where it is installed, loaded on the first call.
// Null when there are none; `qt_picture_codecs_error()` then tells why.
const QtPictureCodecs *qt_picture_codecs();
QString qt_picture_codecs_error();

// Makes `codecs` the program's (linked in, they register themselves).
void register_qt_picture_codecs(const QtPictureCodecs *codecs);

// The module's name, and the function it exports that returns its codecs.
#define VM_QT_PICTURES_MODULE "vellumark-qt-pictures"
#define VM_QT_PICTURES_ENTRY "vellumark_qt_picture_codecs"

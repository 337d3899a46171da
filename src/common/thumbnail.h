// Cover thumbnails, written through the Qt Gui picture codecs.
#pragma once

#include <QByteArray>
#include <QString>

// Writes `value` (the bytes of a picture file) as an RGB JPEG thumbnail that
// fits 170 x 255 at `dstpath`. Never fails: failures are logged.
void resize_image(const QByteArray &value, const QString &dstpath);

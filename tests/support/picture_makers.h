// Pictures in JPEG 2000 and WebP, made with the formats' own libraries
// (OpenJPEG, libwebp), for tests of the pages made of them.
#pragma once

#include <QByteArray>
#include <QImage>

// `image` as JPEG 2000, losslessly: a JP2 file, or a bare codestream when
// `codestream` is set; grey when `grey` is set, else RGB. Empty on failure.
QByteArray jpeg2000Bytes(const QImage &image, bool codestream = false, bool grey = false);

// `image` as WebP: lossless, or lossy at `quality` (0-100) when `lossy` is
// set; with its alpha channel when `alpha` is set. Empty on failure.
QByteArray webpBytes(const QImage &image, bool lossy = false, bool alpha = false, int quality = 80);

// The RGB pixels (three bytes each, rows one after another) that libwebp
// decodes from `webp`, alpha dropped. Empty on failure.
QByteArray webpDecodedRgb(const QByteArray &webp, int *width = nullptr, int *height = nullptr);

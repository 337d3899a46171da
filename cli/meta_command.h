#pragma once

#include <QString>

// `--meta BOOK.epub [COVER.jpg]`: prints the book's metadata map as one JSON
// object and writes the cover thumbnail when a path is given. Returns the
// exit status.
int meta_command(const QString &epub_path, const QString &cover_path);

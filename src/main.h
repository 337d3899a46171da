// Entry point of the program and its start sequence.
#pragma once

#include <QString>

namespace vellumark {

// Runs the whole program for the product `name`.
int main(const QString &name);

}  // namespace vellumark

// Starts the program with its command line: existing EPUB files among the
// arguments are opened as books, every other argument is ignored.
int start(int argc, char **argv);

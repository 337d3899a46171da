// The console that the command-line converter writes to. Plain C++ (no Qt),
// so that the Windows side builds with any Windows tool chain.
#pragma once

// Makes the console show the program's output as UTF-8, which is what it
// writes (book titles and paths in any language): on Windows the console
// otherwise reads it in the OEM code page; the console's own setting comes
// back when the program ends. Elsewhere terminals read UTF-8 already, and
// nothing changes.
void use_utf8_console();

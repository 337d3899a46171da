// The user's interface language on Windows, asked of the system. Plain C++
// (no Qt), so that it builds with any Windows tool chain.
#pragma once

#include <string>

// Locale name (language and region, such as "ja-JP", UTF-8) of the user's
// default interface language. Empty text when the system gives none; then
// `error` says why. On other systems: empty text and an error.
std::string win_ui_language_name(std::string &error);

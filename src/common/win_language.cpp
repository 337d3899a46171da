/*
 * Asks Windows for the user's interface language, turns its identifier into a locale name and that
 * into UTF-8, with a reason in error when a conversion fails.
 */
#include "common/win_language.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

std::string win_ui_language_name(std::string &error)
{
    const LANGID lang = GetUserDefaultUILanguage();
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {0};
    const int len = LCIDToLocaleName(MAKELCID(lang, SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0);
    // The length counts the terminating zero: 1 means an empty name, 0 a failed call.
    if (len <= 1) {
        error = "no locale name for language identifier " + std::to_string(static_cast<unsigned>(lang)) +
                " (error " + std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
        return std::string();
    }
    // This call only measures: "ja-JP" needs 6 bytes, of which 5 remain at the end.
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 1) {
        error = "cannot convert the locale name (error " + std::to_string(static_cast<unsigned long>(GetLastError())) + ")";
        return std::string();
    }
    std::string out(static_cast<size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, name, -1, &out[0], bytes, nullptr, nullptr);
    out.resize(static_cast<size_t>(bytes - 1));  // without the terminating zero
    return out;
}

// win_ui_language_name on POSIX systems (win_language.h):
// there is no such system call to make.
#include "common/win_language.h"

std::string win_ui_language_name(std::string &error)
{
    error = "not a Windows system";
    return std::string();
}

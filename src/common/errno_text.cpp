#include "common/errno_text.h"

#include <cstring>

std::string errno_text(int code)
{
#if defined(VM_HAVE_STRERRORDESC_NP)
    // strerror() follows the locale's messages; this one never does.
    if (const char *text = strerrordesc_np(code))
        return text;
    return "error " + std::to_string(code);
#else
    return std::strerror(code);
#endif
}

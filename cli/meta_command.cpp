#include "meta_command.h"

#include <cstdio>

int meta_command(const QString &, const QString &)
{
    std::fputs("{}\n", stdout);
    return 0;
}

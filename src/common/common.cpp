#include "common/common.h"

void resize_image(const QByteArray &, const QString &)
{
}

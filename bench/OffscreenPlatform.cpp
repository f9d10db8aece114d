/*
 * Selects Qt's offscreen platform unless the environment already names one; an empty value counts
 * as none.
 */
#include "OffscreenPlatform.h"

#include <QByteArray>

void chooseOffscreenPlatform()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

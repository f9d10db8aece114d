/*
 * Reads UTC wall-clock milliseconds since the epoch; a clone is a new QDateTimeTimer built from
 * scratch.
 */
#include "QDateTimeTimer.h"

#include <QDateTime>

namespace Media {

QDateTimeTimer::QDateTimeTimer()
    : AbstractTimer(1000)
{ }

qint64 QDateTimeTimer::now() const
{
    return QDateTime::currentMSecsSinceEpoch();
}

AbstractTimer *QDateTimeTimer::clone() const
{
    return new QDateTimeTimer;
}

} // namespace Media

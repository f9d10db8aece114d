#pragma once

#include "AbstractTimer.h"

namespace Media {

// Milliseconds of UTC wall-clock time since 1970-01-01.
class QDateTimeTimer : public AbstractTimer
{
public:
    QDateTimeTimer();

    qint64 now() const override;
    AbstractTimer *clone() const override;
};

} // namespace Media

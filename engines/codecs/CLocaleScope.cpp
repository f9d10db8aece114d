#include "CLocaleScope.h"

#include <QtGlobal>

namespace {

// Made once and kept for the life of the process: every thread may use it.
locale_t cLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    if (!locale)
        qFatal("CLocaleScope: the C locale cannot be made");
    return locale;
}

} // namespace

CLocaleScope::CLocaleScope()
    : previous(uselocale(cLocale()))
{ }

CLocaleScope::~CLocaleScope()
{
    uselocale(previous);
}

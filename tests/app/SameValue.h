#pragma once

#include <QVariant>

namespace TestSupport {

// Deep comparison of configuration values. Numbers compare as numbers when
// the types may differ (the int 2 and the double 2.0 are the same value);
// strings, bools, null, maps and lists only with their own kind.
enum class NumberTypes { MayDiffer, MustMatch };
bool sameValue(const QVariant &a, const QVariant &b,
               NumberTypes numberTypes = NumberTypes::MayDiffer);

} // namespace TestSupport

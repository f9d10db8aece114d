/*
 * Compares two variants deeply. Maps are compared by keys and then each value, lists by length and
 * then each element, numbers through sameNumber, and everything else by type and equality.
 */
#include "SameValue.h"

namespace TestSupport {

namespace {

bool isIntegral(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
           || type == QMetaType::ULongLong;
}

bool isNumber(int type)
{
    return isIntegral(type) || type == QMetaType::Double || type == QMetaType::Float;
}

bool sameNumber(const QVariant &a, const QVariant &b)
{
    // Decimal text compares integers of any width and sign exactly.
    if (isIntegral(a.userType()) && isIntegral(b.userType()))
        return a.toString() == b.toString();
    // Mixed or floating values compare as doubles, so 3 and 3.5 differ.
    return a.toDouble() == b.toDouble();
}

} // namespace

bool sameValue(const QVariant &a, const QVariant &b, NumberTypes numberTypes)
{
    const int type = a.userType();
    // With MayDiffer, two numbers of different types are compared before the type check, so Int 1
    // against Double 1.0 returns true.
    if (numberTypes == NumberTypes::MayDiffer && isNumber(type) && isNumber(b.userType()))
        return sameNumber(a, b);
    if (type != b.userType())
        return false;
    if (type == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it) {
            if (!sameValue(it.value(), y.value(it.key()), numberTypes))
                return false;
        }
        return true;
    }
    if (type == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (int i = 0; i < x.size(); ++i) {
            if (!sameValue(x.at(i), y.at(i), numberTypes))
                return false;
        }
        return true;
    }
    if (isNumber(type))
        return sameNumber(a, b);
    // Two invalid variants count as equal; other types fall back to QVariant's own comparison.
    return type == QMetaType::UnknownType || a == b;
}

} // namespace TestSupport

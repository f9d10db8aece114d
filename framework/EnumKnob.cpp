/*
 * Keeps an index and two text lists aligned by position; the variant always holds the item text at
 * that index. Every setter ends in setValue, which stores the text and emits every signal. The
 * request slots check the index first, then go through offerRequest, and apply the value
 * themselves when it returns false.
 */
#include "EnumKnob.h"

MEDIA_REGISTER_PTR(EnumKnob)

namespace Media {

// An index outside items gives an empty variant, since QStringList::value returns an empty text
// there.
EnumKnob::EnumKnob(const QString &name, int index, const QStringList &items)
    : Knob(name, items.value(index))
    , current(index)
    , items(items)
    , localItems(items)
{
    announce();
}

EnumKnob::EnumKnob(const QString &name, int index, const QStringList &items, Ptr<Panel> panel)
    : Knob(name, items.value(index), panel)
    , current(index)
    , items(items)
    , localItems(items)
{
    announce();
}

QString EnumKnob::itemAt(int i) const
{
    // QStringList::value gives an empty text outside the list.
    return items.value(i);
}

QString EnumKnob::localString() const
{
    // Falls back to the item text when localItems is shorter, e.g. index 2 with two local texts.
    return current >= 0 && current < localItems.size() ? localItems.at(current) : string();
}

int EnumKnob::setValue(int i)
{
    if (i == current)
        return current;
    current = i;
    // An index outside the list stores an empty text: setValue(5) on three items stores "".
    storeVariant(itemAt(i));
    // Called non-virtually, so a subclass's emitAll is not reached here.
    EnumKnob::emitAll();
    return current;
}

void EnumKnob::emitAll()
{
    emit valueChanged(current);
    emit stringChanged(string());
    emit localStringChanged(localString());
    Knob::emitAll();
}

void EnumKnob::setEnumList(const QStringList &list)
{
    items = list;
    // The index stays and the text is re-read at it: with index 1, the new list ["a","b"] stores
    // "b".
    storeVariant(itemAt(current));
    emit enumListChanged(items);
}

void EnumKnob::setLocalEnumList(const QStringList &list)
{
    localItems = list;
    emit localEnumListChanged(localItems);
}

void EnumKnob::setString(const QString &s)
{
    const int i = items.indexOf(s);
    // A text not in the list is ignored; with duplicates, the first match wins.
    if (i >= 0)
        setValue(i);
}

void EnumKnob::setLocalString(const QString &s)
{
    const int i = localItems.indexOf(s);
    if (i >= 0)
        setValue(i);
}

void EnumKnob::requestValue(int i)
{
    // Unlike setValue, a request outside the list or equal to the current index is dropped.
    if (i < 0 || i >= items.size() || i == current)
        return;
    if (!offerRequest(
                QMetaMethod::fromSignal(&EnumKnob::valueRequested), [&] { emit valueRequested(i); },
                itemAt(i)))
        setValue(i);
}

void EnumKnob::requestString(const QString &s)
{
    const int i = items.indexOf(s);
    if (i >= 0)
        requestValue(i);
}

void EnumKnob::requestLocalString(const QString &s)
{
    const int i = localItems.indexOf(s);
    if (i >= 0)
        requestValue(i);
}

void EnumKnob::setVariant(const QVariant &v)
{
    int i = 0;
    // A string is matched as item text, so "2" is never taken as index 2.
    if (v.userType() == QMetaType::QString)
        setString(v.toString());
    else if (toInt(v, &i))
        setValue(i);
}

void EnumKnob::requestVariant(const QVariant &v)
{
    int i = 0;
    if (v.userType() == QMetaType::QString)
        requestString(v.toString());
    else if (toInt(v, &i))
        requestValue(i);
}

} // namespace Media

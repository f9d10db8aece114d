#pragma once

#include "Knob.h"

#include <QStringList>

namespace Media {

// A choice from a list. The value is an index; enumList holds the item texts
// (stored in the configuration and matched by requestString), localEnumList
// the texts widgets show, aligned by position. The variant form is the item
// text at the index, empty outside the list. Thread: as Knob.
class EnumKnob : public Knob
{
    Q_OBJECT
public:
    EnumKnob(const QString &name, int index, const QStringList &items);
    EnumKnob(const QString &name, int index, const QStringList &items, Ptr<Panel> panel);

    int value() const { return current; }
    // Not checked against the lists.
    int setValue(int i);

    QStringList enumList() const { return items; }
    QStringList localEnumList() const { return localItems; }
    QString string() const { return variant().toString(); }
    QString localString() const;
    // Neither tests nor changes the index, and emits no value signal.
    void setEnumList(const QStringList &list);
    void setLocalEnumList(const QStringList &list);
    void setString(const QString &s);
    void setLocalString(const QString &s);

    void setVariant(const QVariant &v) override;
    void emitAll() override;

public slots:
    void requestValue(int i);
    void requestString(const QString &s);
    void requestLocalString(const QString &s);
    void requestVariant(const QVariant &v) override;

signals:
    void valueRequested(int value);
    void valueChanged(int value);
    void stringChanged(QString string);
    void localStringChanged(QString string);
    void enumListChanged(QStringList list);
    void localEnumListChanged(QStringList list);

private:
    QString itemAt(int i) const;

    int current;
    QStringList items;
    QStringList localItems;
};

} // namespace Media

MEDIA_DECLARE_PTR(EnumKnob)

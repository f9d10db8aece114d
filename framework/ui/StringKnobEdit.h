#pragma once

#include "KnobWidget.h"
#include "StringKnob.h"

class QLineEdit;
class QRegExpValidator;

namespace Media {

// A string knob in a line edit that accepts only text matching the knob's
// pattern. Only text the user edited is requested, when editing ends. GUI
// thread.
class StringKnobEdit : public KnobWidget
{
    Q_OBJECT
public:
    StringKnobEdit(QObject *parent, Ptr<StringKnob> knob, QLineEdit *lineEdit);

    void setUp(const KnobSnapshot &state) override;

protected:
    void showKnobValue() override;

signals:
    void valueRequested(QString value);

private slots:
    void onValueChanged(const QString &value);
    void onRegExpChanged(const QRegExp &regExp);
    void onEditingFinished();

private:
    QLineEdit *lineEdit;
    QRegExpValidator *validator;
    // The knob's, as last announced.
    QString value;
};

} // namespace Media

#pragma once

#include <QPointer>
#include <QValidator>

class QAbstractSpinBox;
class QLineEdit;

namespace Media {

// Keeps what the user types into a numeric widget whole, so that it is taken
// or refused as typed. A validator drops a keystroke it finds invalid, which
// turns "1,5" into 15 and "2.5" into 25 in an int field; wrapped, a text of
// number characters that the inner validator refuses stands as Intermediate
// instead and is refused when editing ends. A text holding the group
// separator is never acceptable: it is no number to the strict reading.
//
// GUI thread. Owned by the line edit it is installed on; the inner validator
// is not owned (the line edit or spin box that made it keeps it).
class NumberTextValidator : public QValidator
{
    Q_OBJECT
public:
    // Every numeric widget gets its validator here: its text is read in the
    // number locale, and what is typed stays whole until editing ends.
    // A line edit, checked by `inner`, made for it.
    static void install(QLineEdit *edit, QValidator *inner);
    // A spin box, which is also shown in the number locale, checked by its
    // own validator.
    static void install(QAbstractSpinBox *spinBox);

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    NumberTextValidator(const QValidator *inner, QLineEdit *edit);

    QPointer<const QValidator> inner;
};

} // namespace Media

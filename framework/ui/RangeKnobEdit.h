#pragma once

#include "NumberText.h"
#include "NumberTextValidator.h"
#include "RangeKnobWidget.h"

#include <QLineEdit>

namespace Media {

// What the line edits of int and float knobs share: the value as text in the
// strict number form, a validator V bounded by the knob's range, and a
// request of the text the user edited, when editing ends. GUI thread.
template<class Self, class K, class V>
class RangeKnobEdit : public RangeKnobWidget<Self, K, QLineEdit>
{
    using Base = RangeKnobWidget<Self, K, QLineEdit>;

public:
    void setUp(const KnobSnapshot &state) override
    {
        KnobWidget::setUp(state);
        validator->setBottom(Base::minOf(state));
        validator->setTop(Base::maxOf(state));
        showValue(Base::valueOf(state));
    }

protected:
    using T = typename Base::T;

    // Takes the validator, made with the line edit as its parent.
    RangeKnobEdit(QObject *parent, const Ptr<K> &knob, QLineEdit *lineEdit, V *validator)
        : Base(parent, knob, lineEdit)
        , validator(validator)
    {
        NumberTextValidator::install(lineEdit, validator);
    }

    // For Self's constructor.
    void followKnobAndEdits()
    {
        this->followRange();
        auto *self = static_cast<Self *>(this);
        QObject::connect(this->control, &QLineEdit::editingFinished, self,
                         &Self::onEditingFinished);
        // By signature, without a slot object: see KnobWidget.h.
        if constexpr (std::is_same_v<T, int>)
            QObject::connect(self, SIGNAL(valueRequested(int)), this->knob().data(),
                             SLOT(requestValue(int)));
        else
            QObject::connect(self, SIGNAL(valueRequested(double)), this->knob().data(),
                             SLOT(requestValue(double)));
    }

    void showKnobValue() override { showValue(value); }

    void showValue(T v)
    {
        value = v;
        const QSignalBlocker quiet(this->control);
        this->control->setText(text(v));
    }

    void finishEditing()
    {
        QLineEdit *lineEdit = this->control;
        if (!lineEdit->isModified())
            return;
        lineEdit->setModified(false);
        T typed{};
        if (read(lineEdit->text(), &typed))
            emit static_cast<Self *>(this)->valueRequested(typed);
        else
            showKnobValue();
    }

    V *const validator;

private:
    // Decimal for an int, fixed notation with six decimals for a double.
    static QString text(int v) { return QString::number(v); }
    static QString text(double v) { return QString::number(v, 'f', 6); }
    static bool read(const QString &s, int *v) { return NumberText::readInt(s, v); }
    static bool read(const QString &s, double *v) { return NumberText::readDouble(s, v); }

    // The knob's, as last announced.
    T value{};
};

} // namespace Media

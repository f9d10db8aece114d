#include "KnobWidget.h"

#include "NumberText.h"
#include "NumberTextValidator.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace Media {

namespace {

// The widgets that change their value on the mouse wheel.
bool turnsOnWheel(const QWidget *widget)
{
    return qobject_cast<const QAbstractSpinBox *>(widget)
           || qobject_cast<const QAbstractSlider *>(widget)
           || qobject_cast<const QComboBox *>(widget);
}

} // namespace

KnobWidget::KnobWidget(QObject *parent, Ptr<Knob> knob, QWidget *widget)
    : QObject(parent)
    , boundKnob(std::move(knob))
    , boundWidget(widget)
{
    // Labels only show; they are never disabled by their knob.
    if (!qobject_cast<QLabel *>(widget))
        connect(boundKnob.data(), SIGNAL(enabledChanged(bool)), this, SLOT(onEnabledChanged(bool)));
    connect(boundKnob.data(), SIGNAL(visibleChanged(bool)), this, SLOT(onVisibleChanged(bool)));
    // Focus taken by the wheel would let a scroll over the column edit.
    if (turnsOnWheel(widget) && widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
    // Shown and read as the line edits do; typing kept whole.
    if (auto *spinBox = qobject_cast<QAbstractSpinBox *>(widget))
        NumberTextValidator::install(spinBox);
    if (turnsOnWheel(widget) || qobject_cast<QLineEdit *>(widget))
        widget->installEventFilter(this);
}

// Disconnected while the handle still holds the knob: let go last, the knob
// is deleted in its own thread, which must find no connection of ours.
KnobWidget::~KnobWidget()
{
    if (!boundKnob.isNull())
        QObject::disconnect(boundKnob.data(), nullptr, this, nullptr);
}

void KnobWidget::setUp(const KnobSnapshot &state)
{
    knobEnabled = state.enabled;
    updateEnabled();
    onVisibleChanged(state.visible);
}

void KnobWidget::updateEnabled()
{
    if (!qobject_cast<QLabel *>(boundWidget))
        boundWidget->setEnabled(knobEnabled && isUsable());
}

bool KnobWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && turnsOnWheel(boundWidget) && !boundWidget->hasFocus()) {
        // Left unaccepted, the wheel goes on to the parent: the column scrolls.
        event->ignore();
        return true;
    }
    if (readsTextOn(event) && holdsRefusedText())
        showKnobValue();
    return QObject::eventFilter(watched, event);
}

bool KnobWidget::holdsRefusedText() const
{
    if (const auto *edit = qobject_cast<const QLineEdit *>(boundWidget))
        return !edit->hasAcceptableInput();
    // The spin boxes themselves would read past a group separator.
    if (const auto *spinBox = qobject_cast<const QDoubleSpinBox *>(boundWidget))
        return !NumberText::readDouble(spinBox->cleanText(), nullptr);
    if (const auto *spinBox = qobject_cast<const QSpinBox *>(boundWidget))
        return !NumberText::readInt(spinBox->cleanText(), nullptr);
    return false;
}

// The events on which the widget takes its text as a value. A spin box also
// reads it before each step and on every loss of focus, even to a menu.
bool KnobWidget::readsTextOn(const QEvent *event) const
{
    const bool spinBox = qobject_cast<const QAbstractSpinBox *>(boundWidget);
    switch (event->type()) {
    case QEvent::KeyPress:
        switch (static_cast<const QKeyEvent *>(event)->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
            return spinBox;
        default:
            return false;
        }
    case QEvent::FocusOut:
        return spinBox || static_cast<const QFocusEvent *>(event)->reason() != Qt::PopupFocusReason;
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::Hide:
    case QEvent::Close:
        return spinBox;
    default:
        return false;
    }
}

void KnobWidget::onEnabledChanged(bool enabled)
{
    knobEnabled = enabled;
    updateEnabled();
}

void KnobWidget::onVisibleChanged(bool visible)
{
    // A widget without a parent is a form's root: showing it would open a
    // window of its own, so it is only ever hidden here.
    if (boundWidget->parentWidget() || !visible)
        boundWidget->setVisible(visible);
}

} // namespace Media

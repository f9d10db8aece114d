#include "KnobWidget.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>
#include <QLabel>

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
    if (turnsOnWheel(widget)) {
        // Focus taken by the wheel would let a scroll over the column edit.
        if (widget->focusPolicy() == Qt::WheelFocus)
            widget->setFocusPolicy(Qt::StrongFocus);
        widget->installEventFilter(this);
    }
}

KnobWidget::~KnobWidget() = default;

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

QLocale KnobWidget::numberLocale()
{
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return c;
}

bool KnobWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Wheel && !boundWidget->hasFocus()) {
        // Left unaccepted, the wheel goes on to the parent: the column scrolls.
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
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

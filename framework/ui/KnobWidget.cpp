#include "KnobWidget.h"

#include <QLabel>

namespace Media {

KnobWidget::KnobWidget(QObject *parent, Ptr<Knob> knob, QWidget *widget)
    : QObject(parent)
    , boundKnob(std::move(knob))
    , boundWidget(widget)
{
    // Labels only show; they are never disabled by their knob.
    if (!qobject_cast<QLabel *>(widget))
        connect(boundKnob.data(), SIGNAL(enabledChanged(bool)), this, SLOT(onEnabledChanged(bool)));
    connect(boundKnob.data(), SIGNAL(visibleChanged(bool)), this, SLOT(onVisibleChanged(bool)));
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

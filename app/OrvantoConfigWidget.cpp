#include "OrvantoConfigWidget.h"

#include "MultiPanelWidget.h"
#include "SaveOutcomeLine.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int spacingBelowSave = 10;
// Amber: apart from the text's white and a failure's red on the dark look.
const QColor warningColour(255, 176, 0);

} // namespace

OrvantoConfigWidget::OrvantoConfigWidget()
    : QWidget(nullptr)
    , multiPanelWidget(
              new Media::MultiPanelWidget(Media::MultiPanelWidget::VerticalLayout, nullptr))
    , layout(new QVBoxLayout)
{
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(multiPanelWidget, 0);
}

void OrvantoConfigWidget::complete(bool saveButton)
{
    multiPanelWidget->complete();
    if (saveButton) {
        button = new QPushButton(QStringLiteral("Save"));
        connect(button, &QPushButton::clicked, this, &OrvantoConfigWidget::saveRequested);
        auto *row = new QHBoxLayout;
        row->addStretch(0);
        row->addWidget(button);
        row->addStretch(0);
        layout->addLayout(row, 0);
        status = new SaveOutcomeLine;
        layout->addWidget(status, 0);
        layout->addSpacing(spacingBelowSave);
    }
    setLayout(layout);
}

// The layout has given the line its width by now.
void OrvantoConfigWidget::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (status)
        status->fitRoom();
}

QLabel *OrvantoConfigWidget::saveStatus() const
{
    return status;
}

// A focused widget that is disabled hands the focus on down the focus chain,
// to the viewer's sliders, where the arrow keys would move the view. Save
// lets it go instead and takes it back when enabled, unless the user has put
// it elsewhere meanwhile.
void OrvantoConfigWidget::setSaveEnabled(bool enabled)
{
    if (!button)
        return;
    if (!enabled && button->window()->focusWidget() == button) {
        refocusSave = true;
        button->clearFocus();
    }
    button->setEnabled(enabled);
    if (enabled && refocusSave) {
        refocusSave = false;
        if (!button->window()->focusWidget())
            button->setFocus(Qt::OtherFocusReason);
    }
}

void OrvantoConfigWidget::showSaveResult(bool success, const QString &message, bool warning)
{
    if (!status)
        return;
    status->setForegroundRole(success ? QPalette::WindowText : QPalette::BrightText);
    // The look has no colour for a warning: the line gets one, and inherits
    // its colours again after it.
    QPalette palette;
    if (warning)
        palette.setColor(status->foregroundRole(), warningColour);
    status->setPalette(palette);
    status->showMessage(message);
}

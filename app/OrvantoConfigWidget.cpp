#include "OrvantoConfigWidget.h"

#include "MultiPanelWidget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QtMath>

#include <algorithm>

namespace {

constexpr int spacingBelowSave = 10;
// The room kept under Save holds an outcome of this many characters at the
// line's width: a save's failure naming a path of usual length with the
// system's reason.
constexpr int reservedCharacters = 160;
// Amber: apart from the text's white and a failure's red on the dark look.
const QColor warningColour(255, 176, 0);

} // namespace

// The outcome under Save, whole, centred on as many lines as its width needs.
// QLabel wraps at word boundaries only and lets a word wider than the line, as
// a path can be, run out of it; this line breaks such a word anywhere.
//
// Its height is the room under Save, kept by the line itself: the layout
// taking a height from the width would make the page as tall as all its
// panels in the dock's scroll area. The room holds reservedCharacters from
// the start, so that Save stays under the pointer when an outcome appears
// below it; a longer outcome takes more, and Save moves up by as much,
// leaving the outcome under the pointer. At one width the room never
// shrinks: a shorter outcome after it would move Save down, bringing the
// panel above under the pointer.
class OrvantoConfigWidget::OutcomeLine : public QLabel
{
public:
    OutcomeLine();

    void showMessage(const QString &message);
    // Called when the page is resized: hidden, the line has no resize events.
    void fitRoom();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int reservedRoom() const;
    int heightOf(const QString &message) const;
    qreal layOut(QTextLayout &lines) const;

    int roomWidth = -1; // the width the room was fitted at
    int room = 0;
};

OrvantoConfigWidget::OutcomeLine::OutcomeLine()
{
    QSizePolicy policy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    policy.setRetainSizeWhenHidden(true);
    setSizePolicy(policy);
    // Clear of the dock's frame, as the panels are.
    setContentsMargins(style()->pixelMetric(QStyle::PM_LayoutLeftMargin), 0,
                       style()->pixelMetric(QStyle::PM_LayoutRightMargin), 0);
    hide();
}

// Until the page is shown, the line has no width of its own: its room is
// fitted when the page gets its first size.
void OrvantoConfigWidget::OutcomeLine::showMessage(const QString &message)
{
    setText(message);
    setToolTip(message);
    show();
    if (isVisible())
        fitRoom();
}

void OrvantoConfigWidget::OutcomeLine::fitRoom()
{
    if (width() != roomWidth) {
        roomWidth = width();
        room = reservedRoom();
    }
    room = std::max(room, heightOf(text()));
    setFixedHeight(room);
}

int OrvantoConfigWidget::OutcomeLine::reservedRoom() const
{
    const qreal reserved = reservedCharacters * fontMetrics().averageCharWidth();
    const int lines = std::max(1, qCeil(reserved / std::max(1, contentsRect().width())));
    return heightOf(QString(lines - 1, QChar::LineSeparator)); // empty lines
}

void OrvantoConfigWidget::OutcomeLine::paintEvent(QPaintEvent *)
{
    QTextLayout lines(text(), QFont(font(), this));
    layOut(lines);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    lines.draw(&painter, contentsRect().topLeft());
}

int OrvantoConfigWidget::OutcomeLine::heightOf(const QString &message) const
{
    QTextLayout lines(message, QFont(font(), this));
    return qCeil(layOut(lines));
}

// Lays the lines out at the width inside the line's margins, on whole pixels
// and spaced as QPainter spaces a word-wrapped text's; returns their height.
qreal OrvantoConfigWidget::OutcomeLine::layOut(QTextLayout &lines) const
{
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(layoutDirection());
    lines.setTextOption(option);
    const qreal leading = QFontMetricsF(lines.font()).leading();
    qreal height = 0;
    lines.beginLayout();
    for (QTextLine line = lines.createLine(); line.isValid(); line = lines.createLine()) {
        line.setLineWidth(contentsRect().width());
        if (line.lineNumber() > 0)
            height = qCeil(height + leading);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    lines.endLayout();
    return height;
}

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
        status = new OutcomeLine;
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

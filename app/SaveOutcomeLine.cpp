#include "SaveOutcomeLine.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QtMath>

#include <algorithm>

namespace {

// The room kept under Save holds an outcome of this many characters at the
// line's width: a save's failure naming a path of usual length with the
// system's reason.
constexpr int reservedCharacters = 160;

} // namespace

SaveOutcomeLine::SaveOutcomeLine()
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
void SaveOutcomeLine::showMessage(const QString &message)
{
    setText(message);
    setToolTip(message);
    show();
    if (isVisible())
        fitRoom();
}

void SaveOutcomeLine::fitRoom()
{
    if (width() != roomWidth) {
        roomWidth = width();
        room = reservedRoom();
    }
    room = std::max(room, heightOf(text()));
    setFixedHeight(room);
}

int SaveOutcomeLine::reservedRoom() const
{
    const qreal reserved = reservedCharacters * fontMetrics().averageCharWidth();
    const int lines = std::max(1, qCeil(reserved / std::max(1, contentsRect().width())));
    return heightOf(QString(lines - 1, QChar::LineSeparator)); // empty lines
}

void SaveOutcomeLine::paintEvent(QPaintEvent *)
{
    QTextLayout lines(text(), QFont(font(), this));
    layOut(lines);
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    lines.draw(&painter, contentsRect().topLeft());
}

int SaveOutcomeLine::heightOf(const QString &message) const
{
    QTextLayout lines(message, QFont(font(), this));
    return qCeil(layOut(lines));
}

// Lays the lines out at the width inside the line's margins, on whole pixels
// and spaced as QPainter spaces a word-wrapped text's; returns their height.
qreal SaveOutcomeLine::layOut(QTextLayout &lines) const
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

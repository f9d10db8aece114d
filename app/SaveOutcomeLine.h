#pragma once

#include <QLabel>

class QTextLayout;

// The outcome under Save, whole, centred on as many lines as its width needs.
// QLabel wraps at word boundaries only and lets a word wider than the line, as
// a path can be, run out of it; this line breaks such a word anywhere.
//
// Its height is the room under Save, kept by the line itself: the layout
// taking a height from the width would make the page as tall as all its
// panels in the dock's scroll area. The room holds an outcome of usual length from
// the start, so that Save stays under the pointer when an outcome appears
// below it; a longer outcome takes more, and Save moves up by as much,
// leaving the outcome under the pointer. At one width the room never
// shrinks: a shorter outcome after it would move Save down, bringing the
// panel above under the pointer. GUI thread.
class SaveOutcomeLine : public QLabel
{
public:
    SaveOutcomeLine();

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

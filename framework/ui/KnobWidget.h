#pragma once

#include "Knob.h"
#include "KnobSnapshot.h"

#include <QObject>

class QWidget;

namespace Media {

// The base of the adaptors that join one knob to one widget of a panel form.
//
// Life: made by the panel widget while it binds a form, as its QObject child;
// the constructor connects the knob and the widget; setUp then shows a
// snapshot taken after those connections, so no change is missed; afterwards
// the widget follows the knob's signals and the user's edits go to the knob
// as requests. Deleted with the panel widget, or when its knob is removed.
//
// Lives in the GUI thread; the knob may live in another one, so the adaptor
// never reads it: it keeps the copies it needs. What the knob announces is
// applied with the widget's signals blocked, so showing a value never
// requests it back. Numeric widgets write and read numbers in one strict
// form, whatever the user's locale, and refuse other text whole; a scroll
// over an unfocused widget scrolls its column instead of editing.
//
// Connections between the knob and this thread go by signature, without a
// slot object: such a connection is called in one thread and may be released
// in the other (the widget's end, the knob's removal), and a slot object
// shared so is ordered only inside QtCore, where ThreadSanitizer cannot see.
class KnobWidget : public QObject
{
    Q_OBJECT
public:
    KnobWidget(QObject *parent, Ptr<Knob> knob, QWidget *widget);
    ~KnobWidget() override;

    Ptr<Knob> knob() const { return boundKnob; }
    QWidget *widget() const { return boundWidget; }

    // Shows the knob's state; call once, after construction.
    virtual void setUp(const KnobSnapshot &state);

protected:
    // Spin boxes, sliders and combo boxes take the wheel only while they have
    // keyboard focus. Before a line edit or spin box takes its text (return
    // key, loss of focus, and for a spin box a step), text the knob would not
    // take is replaced by the knob's value.
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Shows the knob's value as last announced again.
    virtual void showKnobValue() { }
    // False makes the widget disabled whatever the knob's flag says.
    virtual bool isUsable() const { return true; }
    void updateEnabled();

private slots:
    void onEnabledChanged(bool enabled);
    void onVisibleChanged(bool visible);

private:
    bool readsTextOn(const QEvent *event) const;
    // A line edit holds text it will not finish editing with, or a spin box
    // text that the strict reading refuses.
    bool holdsRefusedText() const;

    Ptr<Knob> boundKnob;
    QWidget *boundWidget;
    bool knobEnabled = true;
};

} // namespace Media

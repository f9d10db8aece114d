#pragma once

#include "Panel.h"

#include <QList>
#include <QObject>

class QRadioButton;
class QWidget;

namespace Media {

class Knob;
class KnobWidget;

// Binds a loaded panel form to an engine's panel: every widget whose
// accessible name is "knob " + a knob's name gets the adaptor that suits the
// pair of knob type and widget class.
//
// Life: made right after its form was loaded, as the QObject child of the
// form's root, so it dies with the form; binds the knobs that exist, then
// those announced later; deletes the adaptors of a removed knob; deletes the
// whole form when the panel is removed.
//
// Lives in the GUI thread; the panel and its knobs may live in another one.
// Their signals arrive queued then, and what it needs of them is copied in
// their own thread while it waits (a nested event loop: binding re-enters).
// The copy is shown in the order of the knob's signals, so a change made
// during the wait is shown over it, never under it.
class PanelWidget : public QObject
{
    Q_OBJECT
public:
    PanelWidget(Ptr<Panel> panel, QWidget *root);
    ~PanelWidget() override;

    Ptr<Panel> panel() const { return shownPanel; }
    QWidget *root() const { return form; }
    QList<KnobWidget *> adaptors() const { return knobWidgets; }

    // Each knob is bound once, however often it is announced.
    void bindKnob(const Ptr<Knob> &knob);
    // Not set up yet: the caller shows a snapshot taken after this.
    KnobWidget *createKnobWidget(const Ptr<Knob> &knob, QWidget *widget);

private slots:
    void onPanelRemoved();
    void onKnobAdded(const ResourcePtr &child);
    void onKnobRemoved(const ResourcePtr &child);

private:
    // Children before their parent; appends the adaptors made.
    void bindWidgets(const Ptr<Knob> &knob, const QString &name, QWidget *widget,
                     QList<KnobWidget *> &made);
    void forgetAdaptor(KnobWidget *adaptor);

    Ptr<Panel> shownPanel;
    QWidget *form;
    QList<KnobWidget *> knobWidgets; // QObject children of this
    // Identity only: a bound knob stays listed until it is removed.
    QList<const Knob *> boundKnobs;
};

// Appends object itself when it is a radio button, else the radio buttons at
// or below it, in depth-first order; nothing below a radio button is searched.
void collectRadioButtons(QObject *object, QList<QRadioButton *> &buttons);

} // namespace Media

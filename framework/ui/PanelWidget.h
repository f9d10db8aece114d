#pragma once

#include "Panel.h"

#include <QList>
#include <QObject>

#include <functional>

class QRadioButton;
class QWidget;

namespace Media {

class Knob;
class KnobWidget;
class PanelChangeNotifier;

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
// A change of the panel's knobs comes as a notice without a handle (from the
// panel's PanelChangeNotifier); the knob list is then copied by a job, so no
// handle crosses Qt's event queue.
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
    void onKnobsChanged();
    void onWidgetDestroyed(QObject *widget);

private:
    // Binds the knobs the panel has now and lets go of those it lost.
    void syncKnobs();
    void unbindKnob(const ResourcePtr &knob);
    // Children before their parent; appends the adaptors made.
    void bindWidgets(const Ptr<Knob> &knob, const QString &name, QWidget *widget,
                     QList<KnobWidget *> &made);
    void forgetAdaptors(const std::function<bool(const KnobWidget *)> &which);
    void forgetAdaptor(KnobWidget *adaptor);

    Ptr<Panel> shownPanel;
    QWidget *form;
    QList<KnobWidget *> knobWidgets; // QObject children of this
    // Held until the panel no longer lists them: a knob's address is not
    // reused while it counts as bound.
    QList<ResourcePtr> boundKnobs;
    PanelChangeNotifier *notifier = nullptr; // a QObject child of the panel
    bool syncing = false;
    bool resyncWanted = false; // a notice came while syncing
    bool panelRemoved = false;
};

// Appends object itself when it is a radio button, else the radio buttons at
// or below it, in depth-first order; nothing below a radio button is searched.
void collectRadioButtons(QObject *object, QList<QRadioButton *> &buttons);

} // namespace Media

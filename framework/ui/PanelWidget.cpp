#include "PanelWidget.h"

#include "ActionKnobButton.h"
#include "BoolKnobCheckBox.h"
#include "EnumKnobComboBox.h"
#include "EnumKnobLabel.h"
#include "EnumKnobRadioBox.h"
#include "FloatKnobEdit.h"
#include "FloatKnobLabel.h"
#include "FloatKnobSlider.h"
#include "FloatKnobSpinBox.h"
#include "IntKnobEdit.h"
#include "IntKnobLCD.h"
#include "IntKnobLabel.h"
#include "IntKnobSlider.h"
#include "IntKnobSpinBox.h"
#include "Job.h"
#include "PanelChangeNotifier.h"
#include "PointerKnob.h"
#include "StringKnobEdit.h"
#include "StringKnobLabel.h"

#include <QAbstractSlider>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QThread>

#include <functional>

namespace Media {

namespace {

class CallJob : public Job
{
public:
    explicit CallJob(const std::function<void()> &code)
        : code(code)
    { }

protected:
    void run() override { code(); }

private:
    const std::function<void()> &code;
};

// Runs code in the panel's thread, waiting for it (a nested event loop) when
// that is another one. What it did there, the handles it copied included, is
// then ordered before what follows here, also for ThreadSanitizer.
void inThreadOf(Panel *panel, const std::function<void()> &code)
{
    if (panel->thread() == QThread::currentThread()) {
        code();
        return;
    }
    CallJob job(code);
    job.post(panel)->exec();
}

template<class W>
W *as(QWidget *widget)
{
    return qobject_cast<W *>(widget);
}

KnobWidget *intAdaptor(QObject *parent, const Ptr<IntKnob> &knob, QWidget *widget)
{
    if (auto *w = as<QSpinBox>(widget))
        return new IntKnobSpinBox(parent, knob, w);
    if (auto *w = as<QAbstractSlider>(widget))
        return new IntKnobSlider(parent, knob, w);
    if (auto *w = as<QLineEdit>(widget))
        return new IntKnobEdit(parent, knob, w);
    if (auto *w = as<QLabel>(widget))
        return new IntKnobLabel(parent, knob, w);
    if (auto *w = as<QLCDNumber>(widget))
        return new IntKnobLCD(parent, knob, w);
    return nullptr;
}

KnobWidget *floatAdaptor(QObject *parent, const Ptr<FloatKnob> &knob, QWidget *widget)
{
    if (auto *w = as<QDoubleSpinBox>(widget))
        return new FloatKnobSpinBox(parent, knob, w);
    if (auto *w = as<QAbstractSlider>(widget))
        return new FloatKnobSlider(parent, knob, w);
    if (auto *w = as<QLineEdit>(widget))
        return new FloatKnobEdit(parent, knob, w);
    if (auto *w = as<QLabel>(widget))
        return new FloatKnobLabel(parent, knob, w);
    return nullptr;
}

KnobWidget *enumAdaptor(QObject *parent, const Ptr<EnumKnob> &knob, QWidget *widget)
{
    if (auto *w = as<QComboBox>(widget))
        return new EnumKnobComboBox(parent, knob, w);
    if (auto *w = as<QLabel>(widget))
        return new EnumKnobLabel(parent, knob, w);
    QList<QRadioButton *> buttons;
    collectRadioButtons(widget, buttons);
    if (!buttons.isEmpty())
        return new EnumKnobRadioBox(parent, knob, widget, buttons);
    return nullptr;
}

// The widget's address goes to the knob by a direct call, which is sound only
// in the knob's own thread.
void handOverWidget(const Ptr<PointerKnob> &knob, QWidget *widget)
{
    if (knob->thread() != QThread::currentThread()) {
        qCritical() << "Pointer knob" << knob->objectName()
                    << "lives in another thread and cannot take its widget";
        return;
    }
    knob->requestValue(widget);
}

} // namespace

PanelWidget::PanelWidget(Ptr<Panel> panel, QWidget *root)
    : QObject(root)
    , shownPanel(std::move(panel))
    , form(root)
{
    Panel *p = shownPanel.data();
    // By signature, as the knobs' adaptors connect: see KnobWidget.h.
    connect(p, SIGNAL(removed()), this, SLOT(onPanelRemoved()));
    QPointer<PanelWidget> alive(this);
    inThreadOf(p, [this, p] {
        notifier = PanelChangeNotifier::of(p);
        connect(notifier, SIGNAL(changed()), this, SLOT(onKnobsChanged()));
    });
    // Connected first: a knob announced from now on is noticed again, and
    // bindKnob takes it once.
    if (alive)
        onKnobsChanged();
}

PanelWidget::~PanelWidget()
{
    // The panel, and its notifier with it, may be deleted in its own thread
    // once this handle goes: no signal of theirs may reach this widget after.
    if (notifier)
        QObject::disconnect(notifier, nullptr, this, nullptr);
    if (shownPanel.data())
        QObject::disconnect(shownPanel.data(), nullptr, this, nullptr);
}

void PanelWidget::bindKnob(const Ptr<Knob> &knob)
{
    if (boundKnobs.contains(knob))
        return;
    boundKnobs.append(knob);
    QList<KnobWidget *> made;
    bindWidgets(knob, QStringLiteral("knob ") + knob->objectName(), form, made);
    if (made.isEmpty())
        return;
    QList<QPointer<KnobWidget>> fresh;
    for (KnobWidget *adaptor : made)
        fresh.append(adaptor);
    // May wait: the knob can be removed meanwhile, taking its adaptors along.
    KnobSnapshot::show(knob, [&fresh](const KnobSnapshot &state) {
        for (const QPointer<KnobWidget> &adaptor : fresh) {
            if (adaptor)
                adaptor->setUp(state);
        }
    });
}

void PanelWidget::bindWidgets(const Ptr<Knob> &knob, const QString &name, QWidget *widget,
                              QList<KnobWidget *> &made)
{
    for (QObject *child : widget->children()) {
        if (child->isWidgetType())
            bindWidgets(knob, name, static_cast<QWidget *>(child), made);
    }
    if (widget->accessibleName() != name)
        return;
    KnobWidget *adaptor = createKnobWidget(knob, widget);
    if (!adaptor)
        return;
    knobWidgets.append(adaptor);
    made.append(adaptor);
    // The form may delete a widget on its own; its adaptors go with it. By
    // name, without a slot object: a knob's thread may free the widget's ended
    // connections, ordered with this thread's calls only inside QtCore.
    connect(widget, SIGNAL(destroyed(QObject*)), this, SLOT(onWidgetDestroyed(QObject*)),
            Qt::UniqueConnection);
}

KnobWidget *PanelWidget::createKnobWidget(const Ptr<Knob> &knob, QWidget *widget)
{
    Knob *k = knob.data();
    if (qobject_cast<IntKnob *>(k))
        return intAdaptor(this, knob, widget);
    if (qobject_cast<FloatKnob *>(k))
        return floatAdaptor(this, knob, widget);
    if (qobject_cast<EnumKnob *>(k))
        return enumAdaptor(this, knob, widget);
    if (qobject_cast<StringKnob *>(k)) {
        if (auto *w = as<QLineEdit>(widget))
            return new StringKnobEdit(this, knob, w);
        if (auto *w = as<QLabel>(widget))
            return new StringKnobLabel(this, knob, w);
        return nullptr;
    }
    if (qobject_cast<BoolKnob *>(k)) {
        auto *w = as<QCheckBox>(widget);
        return w ? new BoolKnobCheckBox(this, knob, w) : nullptr;
    }
    if (qobject_cast<ActionKnob *>(k)) {
        auto *w = as<QPushButton>(widget);
        return w ? new ActionKnobButton(this, knob, w) : nullptr;
    }
    if (qobject_cast<PointerKnob *>(k))
        handOverWidget(knob, widget);
    return nullptr;
}

void PanelWidget::onPanelRemoved()
{
    panelRemoved = true;
    form->deleteLater();
}

void PanelWidget::onKnobsChanged()
{
    if (panelRemoved)
        return; // the form goes, and the adaptors with it
    if (syncing) {
        resyncWanted = true; // once the copy in hand is shown
        return;
    }
    QPointer<PanelWidget> alive(this);
    syncing = true;
    do {
        resyncWanted = false;
        syncKnobs();
    } while (alive && resyncWanted && !panelRemoved);
    if (alive)
        syncing = false;
}

// Waits, also in bindKnob: this widget may be deleted meanwhile, and further
// notices come in then.
void PanelWidget::syncKnobs()
{
    QPointer<PanelWidget> alive(this);
    Panel *p = shownPanel.data();
    QList<ResourcePtr> knobs;
    inThreadOf(p, [p, &knobs] { knobs = p->children; });
    if (!alive)
        return;
    const QList<ResourcePtr> bound = boundKnobs;
    for (const ResourcePtr &knob : bound) {
        if (!knobs.contains(knob))
            unbindKnob(knob);
    }
    for (const ResourcePtr &knob : qAsConst(knobs)) {
        if (!alive)
            return;
        bindKnob(knob);
    }
}

void PanelWidget::onWidgetDestroyed(QObject *widget)
{
    forgetAdaptors([widget](const KnobWidget *adaptor) { return adaptor->widget() == widget; });
}

void PanelWidget::unbindKnob(const ResourcePtr &knob)
{
    forgetAdaptors([&knob](const KnobWidget *adaptor) { return adaptor->knob() == knob; });
    boundKnobs.removeAll(knob);
}

void PanelWidget::forgetAdaptors(const std::function<bool(const KnobWidget *)> &which)
{
    const QList<KnobWidget *> all = knobWidgets;
    for (KnobWidget *adaptor : all) {
        if (which(adaptor))
            forgetAdaptor(adaptor);
    }
}

void PanelWidget::forgetAdaptor(KnobWidget *adaptor)
{
    if (knobWidgets.removeOne(adaptor))
        delete adaptor;
}

void collectRadioButtons(QObject *object, QList<QRadioButton *> &buttons)
{
    if (auto *button = qobject_cast<QRadioButton *>(object)) {
        buttons.append(button);
        return;
    }
    for (QObject *child : object->children())
        collectRadioButtons(child, buttons);
}

} // namespace Media

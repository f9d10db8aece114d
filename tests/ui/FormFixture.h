#pragma once

#include "FlowFixture.h"
#include "Panel.h"
#include "PanelWidget.h"

#include <QPointer>
#include <QTest>
#include <QWidget>

#include <functional>

// A hand-made panel form and an engine whose panel holds the knobs under
// test, in the test's (GUI) thread or on a worker factory's thread.
//
// Knobs are made, changed and read only in their own thread (inKnobThread);
// widgets only in the test's thread. settle() lets both event queues run dry,
// so "exactly once" and "nothing" can be checked without waiting on time.
class FormFixture
{
public:
    enum Side { Gui, Worker };

    FormFixture(Flow::GraphFixture &graph, Side side);
    ~FormFixture();

    // Made by `make` in the knob thread, on the engine's panel.
    template<class K>
    Media::Ptr<K> add(const std::function<K *(const Media::Ptr<Media::Panel> &)> &make)
    {
        Media::Ptr<K> knob;
        inKnobThread([&] { knob = make(engine->panel); });
        return knob;
    }

    // A widget of the form, named for the knob.
    template<class W>
    W *widget(const QString &knob, QWidget *parent = nullptr)
    {
        auto *w = new W(parent ? parent : root.data());
        w->setAccessibleName(QStringLiteral("knob ") + knob);
        return w;
    }

    Media::PanelWidget *bind();
    void inKnobThread(const std::function<void()> &code);
    // Any thread: a job posted to the knob thread, not waited for.
    void postToKnobThread(const std::function<void()> &code);
    void settle();

    Media::Ptr<Media::Factory> factory;
    Media::Ptr<Media::TestEngine> engine;
    QPointer<QWidget> root;
    Media::PanelWidget *panelWidget = nullptr;
};

// The thread rows of a data function: the knobs in the GUI thread or in a
// worker's.
void addSideColumn();
void addSideRows();
FormFixture::Side fetchSide();

// Replaces the text of a line edit or spin box as the user would, by keys,
// without ending the edit.
void retype(QWidget *widget, const QString &text);

// Pins the default locale for the life of the object.
class LocaleScope
{
public:
    explicit LocaleScope(const QLocale &locale);
    ~LocaleScope();

private:
    QLocale previous;
};

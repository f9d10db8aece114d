/*
 * Builds one panel form for adaptor tests: the knob thread's factory is either the graph's main
 * one or a new worker, a TestEngine's panel holds the knobs, and root owns each form widget.
 * bind() parents the PanelWidget to root, so deleting root in the destructor removes both. Code
 * reaches the engine's thread through Flow::runIn or, without waiting, through a posted CodeJob;
 * settle() alternates the two threads' queues.
 */
#include "FormFixture.h"

#include "Job.h"

#include <QCoreApplication>

namespace {

class CodeJob : public Media::Job
{
public:
    explicit CodeJob(std::function<void()> code)
        : code(std::move(code))
    {
        noReply = true;
        autoDelete = true;
    }

protected:
    void run() override { code(); }

private:
    std::function<void()> code;
};

} // namespace

FormFixture::FormFixture(Flow::GraphFixture &graph, Side side)
    : factory(side == Gui ? graph.main : graph.startWorker(QStringLiteral("worker")))
    , root(new QWidget)
{
    // A local copy, so that the lambda captures the factory by value rather than this.
    const Media::Ptr<Media::Factory> f = factory;
    engine = graph.make<Media::TestEngine>(
            f, [f] { return new Media::TestEngine(QStringLiteral("knobs"), f, {}, {}); });
}

FormFixture::~FormFixture()
{
    // QPointer's data() is null if root is already gone, and deleting null does nothing.
    delete root.data();
}

Media::PanelWidget *FormFixture::bind()
{
    panelWidget = new Media::PanelWidget(engine->panel, root);
    return panelWidget;
}

void FormFixture::inKnobThread(const std::function<void()> &code)
{
    Flow::runIn(engine.data(), code);
}

void FormFixture::postToKnobThread(const std::function<void()> &code)
{
    (new CodeJob(code))->post(engine.data());
}

void FormFixture::settle()
{
    // Each round runs what the other thread posted in the round before: a
    // widget's request, the knob's answer, the widget's echo.
    for (int round = 0; round < 3; ++round) {
        inKnobThread([] {});
        QCoreApplication::sendPostedEvents();
    }
}

void addSideColumn()
{
    QTest::addColumn<int>("side");
}

void addSideRows()
{
    addSideColumn();
    QTest::newRow("knob in GUI thread") << int(FormFixture::Gui);
    QTest::newRow("knob in worker thread") << int(FormFixture::Worker);
}

FormFixture::Side fetchSide()
{
    QFETCH(int, side);
    return FormFixture::Side(side);
}

void retype(QWidget *widget, const QString &text)
{
    QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(widget, Qt::Key_Backspace);
    QTest::keyClicks(widget, text);
}

LocaleScope::LocaleScope(const QLocale &locale)
{
    // previous was default-constructed before this body ran, so it holds the default locale being
    // replaced.
    QLocale::setDefault(locale);
}

LocaleScope::~LocaleScope()
{
    QLocale::setDefault(previous);
}

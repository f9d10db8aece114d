/*
 * Checks the panel forms built into the program. The set of form resources must match a fixed
 * list. Each form, loaded through MultiPanelWidget, must have the declared size, layout kind and
 * cells listed in the FORM_LAYOUTS text file. Each form must bind to the knobs of a freshly made
 * engine. Engine rows are added only where the engine's header is present, so an engine that is
 * not built just has no rows. Cells on both sides are rendered by cell() into one string format
 * and compared as sorted lists. The last two tests drive a loaded, bound form and read knob values
 * back through Flow::runIn in the engine's thread.
 */
#include "FlowFixture.h"
#include "FormFixture.h"

#include "FloatKnob.h"
#include "Knob.h"
#include "KnobWidget.h"
#include "MultiPanelWidget.h"
#include "PanelForms.h"
#include "PanelWidget.h"
#include "PointerKnob.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSlider>
#include <QtTest>

#include <functional>

// The engines of the forms, as far as they are built into this program.
#if __has_include("UDP_ReceiverEngine.h")
#include "UDP_ReceiverEngine.h"
#endif
#if __has_include("UDP_SenderEngine.h")
#include "UDP_SenderEngine.h"
#endif
#if __has_include("MoCapFileReaderEngine.h")
#include "MoCapFileReaderEngine.h"
#endif
#if __has_include("MoCapFileWriterEngine.h")
#include "MoCapFileWriterEngine.h"
#endif
#if __has_include("RelocatorEngine.h")
#include "RelocatorEngine.h"
#endif
#if __has_include("OrvantoSerializerEngine.h")
#include "OrvantoSerializerEngine.h"
#endif
#if __has_include("JointSelectorEngine.h")
#include "JointSelectorEngine.h"
#endif
#if __has_include("PublicTrackingSenderEngine.h")
#include "PublicTrackingSenderEngine.h"
#endif
#if __has_include("FreeD_SenderEngine.h")
#include "FreeD_SenderEngine.h"
#endif
#if __has_include("OrvantoViewerEngine.h")
#include "OrvantoViewerEngine.h"
#endif
#if __has_include("PoseInterpolatorEngine.h")
#include "PoseInterpolatorEngine.h"
#endif
#if __has_include("TriggerSenderEngine.h")
#include "TriggerSenderEngine.h"
#endif
#if __has_include("OrvantoPainterEngine.h")
#include "OrvantoPainterEngine.h"
#endif

using namespace Media;

namespace {

using EngineMaker = std::function<Engine *(const Ptr<Factory> &)>;

// One laid-out widget: its place, class, own text and the knob it names.
QString cell(int row, int column, int rowSpan, int columnSpan, const char *className,
             const QString &text, const QString &knob)
{
    // For example, cell(1, 0, 1, 2, "QLabel", "Port", QString()) gives `1,0 1x2 QLabel "Port" `
    // with a trailing space. Parsed lines without a knob produce the same trailing space, so both
    // sides still match. The last three values are filled by one multi-argument arg() call, so a
    // percent sign inside the text is not substituted again.
    return QStringLiteral("%1,%2 %3x%4 %5 \"%6\" %7")
            .arg(row)
            .arg(column)
            .arg(rowSpan)
            .arg(columnSpan)
            .arg(QLatin1String(className), text, knob);
}

// Only labels and buttons contribute text; every other widget gets an empty text. The knob is the
// accessible name after its "knob " prefix, so "knob posZ" gives "posZ", and a name without the
// prefix gives an empty knob.
QString cellOf(QWidget *widget, int row, int column, int rowSpan, int columnSpan)
{
    QString text;
    if (auto *label = qobject_cast<QLabel *>(widget))
        text = label->text();
    else if (auto *button = qobject_cast<QAbstractButton *>(widget))
        text = button->text();
    QString knob = widget->accessibleName();
    // mid(5) drops exactly the five characters of "knob ".
    knob = knob.startsWith(QLatin1String("knob ")) ? knob.mid(5) : QString();
    return cell(row, column, rowSpan, columnSpan, widget->metaObject()->className(), text, knob);
}

// For a form layout, a label-role item maps to column 0 and a field-role item to column 1. A
// spanning item also maps to column 0, with a column span of 2. Every form-layout item has a row
// span of 1. Any layout that is neither a form nor a grid yields an empty list.
QStringList cellsOf(QLayout *layout)
{
    QStringList cells;
    if (auto *form = qobject_cast<QFormLayout *>(layout)) {
        for (int i = 0; i < form->count(); ++i) {
            int row;
            QFormLayout::ItemRole role;
            form->getItemPosition(i, &row, &role);
            // Nested layouts and spacers have no widget, so they are left out of the cells.
            if (QWidget *widget = form->itemAt(i)->widget())
                cells << cellOf(widget, row, role == QFormLayout::FieldRole, 1,
                                role == QFormLayout::SpanningRole ? 2 : 1);
        }
    } else if (auto *grid = qobject_cast<QGridLayout *>(layout)) {
        for (int i = 0; i < grid->count(); ++i) {
            int row, column, rowSpan, columnSpan;
            grid->getItemPosition(i, &row, &column, &rowSpan, &columnSpan);
            if (QWidget *widget = grid->itemAt(i)->widget())
                cells << cellOf(widget, row, column, rowSpan, columnSpan);
        }
    }
    // Sorting makes the result independent of insertion order; layout() sorts the expected cells
    // the same way before comparing.
    cells.sort();
    return cells;
}

// Every widget of the form named for a knob, with that knob name.
QMultiMap<QString, QWidget *> knobWidgets(QWidget *root)
{
    QMultiMap<QString, QWidget *> named;
    // findChildren searches recursively, so widgets inside nested containers count. One knob may
    // be named by several widgets, such as a slider and a spin box, which is why a multimap is
    // used.
    for (QWidget *widget : root->findChildren<QWidget *>()) {
        if (widget->accessibleName().startsWith(QLatin1String("knob ")))
            named.insert(widget->accessibleName().mid(5), widget);
    }
    return named;
}

// Returns a function that builds E with its own class name as the object name. graph->make calls
// it with the factory that the engine should live on.
template<class E>
EngineMaker maker()
{
    return [](const Ptr<Factory> &factory) {
        return new E(QString::fromLatin1(E::staticMetaObject.className()), factory);
    };
}

} // namespace

// Lets EngineMaker be stored in a QTest data column.
Q_DECLARE_METATYPE(EngineMaker)

class tst_Forms : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void initTestCase();
    void everyFormIsCompiledIn();
    void layout_data();
    void layout();
    void boundToItsEngine_data();
    void boundToItsEngine();
    void relocatorTakesTypedOffsets_data();
    void relocatorTakesTypedOffsets();
    void interpolatorDelayDragged();
};

void tst_Forms::initTestCase()
{
    // Runs once before every test function below, all of which list or load the panel forms.
    registerPanelForms();
}

void tst_Forms::everyFormIsCompiledIn()
{
    // Must be in the exact order panelFormPaths() returns, here alphabetical. A new form has to be
    // added here as well as to the layouts file.
    const QStringList expected{
        ":FreeD_SenderEngine.ui",    ":JointSelectorEngine.ui",    ":MoCapFileReaderEngine.ui",
        ":MoCapFileWriterEngine.ui", ":OrvantoPainterEngine.ui",   ":OrvantoSerializerEngine.ui",
        ":OrvantoViewerEngine.ui",   ":PoseInterpolatorEngine.ui", ":PublicTrackingSenderEngine.ui",
        ":RelocatorEngine.ui",       ":TriggerSenderEngine.ui",    ":UDP_ReceiverEngine.ui",
        ":UDP_SenderEngine.ui"
    };
    QCOMPARE(panelFormPaths(), expected);
}

// One row per form in formlayouts.txt, which has to list every form.
void tst_Forms::layout_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("formLayout");
    QTest::addColumn<QStringList>("cells");
    // FORM_LAYOUTS is a macro naming the file. Text mode turns CRLF line endings into plain
    // newlines, so the anchored patterns below still match.
    QFile file(QStringLiteral(FORM_LAYOUTS));
    QVERIFY2(file.open(QIODevice::ReadOnly | QIODevice::Text), FORM_LAYOUTS);
    // A header such as ":RelocatorEngine.ui 400x300 grid" opens a form. Each following cell line
    // needs a quoted text, which may be empty but holds no quote, and may end with a knob name.
    const QRegularExpression formLine(QStringLiteral("^(:\\S+) (\\d+)x(\\d+) (form|grid)$"));
    const QRegularExpression cellLine(
            QStringLiteral("^(\\d+),(\\d+) (\\d+)x(\\d+) (\\w+) \"([^\"]*)\"(?: (\\w+))?$"));
    const QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    QString path;
    QSize size;
    bool formLayout = false;
    QStringList cells;
    QStringList paths;
    // Flushes the form collected so far into one data row, doing nothing before the first header.
    // The row name drops the leading ':' and the trailing ".ui", so ":RelocatorEngine.ui" becomes
    // "RelocatorEngine".
    const auto addForm = [&] {
        if (path.isEmpty())
            return;
        paths << path;
        QTest::newRow(qPrintable(path.mid(1).chopped(3))) << path << size << formLayout << cells;
        // Only the cells need clearing, because the next header overwrites the path, size and
        // layout kind.
        cells.clear();
    };
    for (const QString &line : lines) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QRegularExpressionMatch form = formLine.match(line);
        const QRegularExpressionMatch at = cellLine.match(line);
        // Any other line must be a header or a cell that follows a header. A stray or malformed
        // line fails the data function, with that line as the message.
        QVERIFY2(form.hasMatch() || (at.hasMatch() && !path.isEmpty()), qPrintable(line));
        if (form.hasMatch()) {
            addForm();
            path = form.captured(1);
            size = QSize(form.captured(2).toInt(), form.captured(3).toInt());
            formLayout = form.captured(4) == QLatin1String("form");
        } else {
            // The cell is rendered through cell() so its string is identical to what cellsOf()
            // builds from the live layout. An absent knob is captured as an empty string.
            cells << cell(at.captured(1).toInt(), at.captured(2).toInt(), at.captured(3).toInt(),
                          at.captured(4).toInt(), qPrintable(at.captured(5)), at.captured(6),
                          at.captured(7));
        }
    }
    // The last form has no following header to flush it.
    addForm();
    paths.sort();
    // Exact equality means every compiled form appears once, with no extra forms. A duplicated
    // header would also make the lists differ.
    QCOMPARE(paths, panelFormPaths());
}

// Through the production loader: labels, classes, places and knob names as
// the forms are specified, and the declared size the pages are sized from.
void tst_Forms::layout()
{
    QFETCH(QString, path);
    QFETCH(QSize, size);
    QFETCH(bool, formLayout);
    QFETCH(QStringList, cells);
    // Collects the loader's messages so that a failed load reports why.
    const Flow::MessageLog log;
    MultiPanelWidget multi(MultiPanelWidget::TabLayout);
    // The scoped pointer deletes the loaded form at the end of the test.
    QScopedPointer<QWidget> root(multi.loadForm(path));
    QVERIFY2(root, qPrintable(log.lines().join('\n')));
    // The top-level widget must be a plain QWidget, not a subclass.
    QCOMPARE(root->metaObject()->className(), "QWidget");
    QCOMPARE(root->size(), size);
    QVERIFY(root->layout());
    // The "form" flag demands a QFormLayout; otherwise the next check demands a QGridLayout.
    QCOMPARE(bool(qobject_cast<QFormLayout *>(root->layout())), formLayout);
    QVERIFY(formLayout || qobject_cast<QGridLayout *>(root->layout()));
    cells.sort();
    QCOMPARE(cellsOf(root->layout()), cells);
}

void tst_Forms::boundToItsEngine_data()
{
    QTest::addColumn<QString>("path");
    // When guiThread is true, the engine is made on graph->main instead of on a worker thread.
    QTest::addColumn<EngineMaker>("make");
    QTest::addColumn<bool>("guiThread");
    // Knobs that the forms leave without a widget.
    QTest::addColumn<QStringList>("withoutWidget");
#if __has_include("UDP_ReceiverEngine.h")
    QTest::newRow("UDP receiver") << ":UDP_ReceiverEngine.ui" << maker<UDP_ReceiverEngine>()
                                  << false << QStringList();
#endif
#if __has_include("UDP_SenderEngine.h")
    QTest::newRow("UDP sender") << ":UDP_SenderEngine.ui" << maker<UDP_SenderEngine>() << false
                                << QStringList();
#endif
#if __has_include("MoCapFileReaderEngine.h")
    // The form leaves the "dir" knob without a widget, so that knob is expected to have none.
    QTest::newRow("file reader") << ":MoCapFileReaderEngine.ui" << maker<MoCapFileReaderEngine>()
                                 << false << QStringList{ "dir" };
#endif
#if __has_include("MoCapFileWriterEngine.h")
    // This engine is made on the main thread, as the viewer below is.
    QTest::newRow("file writer") << ":MoCapFileWriterEngine.ui" << maker<MoCapFileWriterEngine>()
                                 << true << QStringList();
#endif
#if __has_include("RelocatorEngine.h")
    QTest::newRow("relocator") << ":RelocatorEngine.ui" << maker<RelocatorEngine>() << false
                               << QStringList();
#endif
#if __has_include("OrvantoSerializerEngine.h")
    QTest::newRow("object-tracking writer")
            << ":OrvantoSerializerEngine.ui" << maker<OrvantoSerializerEngine>() << false
            << QStringList();
#endif
#if __has_include("JointSelectorEngine.h")
    QTest::newRow("joint selector")
            << ":JointSelectorEngine.ui" << maker<JointSelectorEngine>() << false << QStringList();
#endif
#if __has_include("PublicTrackingSenderEngine.h")
    // "onlyValid" has no widget on this form, nor on the next one.
    QTest::newRow("camera-parameter sender")
            << ":PublicTrackingSenderEngine.ui" << maker<PublicTrackingSenderEngine>() << false
            << QStringList{ "onlyValid" };
#endif
#if __has_include("FreeD_SenderEngine.h")
    QTest::newRow("FreeD sender") << ":FreeD_SenderEngine.ui" << maker<FreeD_SenderEngine>()
                                  << false << QStringList{ "onlyValid" };
#endif
#if __has_include("OrvantoViewerEngine.h")
    QTest::newRow("viewer") << ":OrvantoViewerEngine.ui" << maker<OrvantoViewerEngine>() << true
                            << QStringList();
#endif
#if __has_include("PoseInterpolatorEngine.h")
    QTest::newRow("pose interpolator") << ":PoseInterpolatorEngine.ui"
                                       << maker<PoseInterpolatorEngine>() << false << QStringList();
#endif
#if __has_include("TriggerSenderEngine.h")
    QTest::newRow("trigger sender")
            << ":TriggerSenderEngine.ui" << maker<TriggerSenderEngine>() << false << QStringList();
#endif
#if __has_include("OrvantoPainterEngine.h")
    QTest::newRow("overlay painter") << ":OrvantoPainterEngine.ui" << maker<OrvantoPainterEngine>()
                                     << false << QStringList();
#endif
}

// Each form opened as its engine's page: every widget named for a knob names
// one of the engine's knobs and gets an adaptor (a pointer knob takes the
// widget instead), and every knob has a widget unless listed.
void tst_Forms::boundToItsEngine()
{
    QFETCH(QString, path);
    QFETCH(EngineMaker, make);
    QFETCH(bool, guiThread);
    QFETCH(QStringList, withoutWidget);
    // A worker factory is started under the same name as in BoundForm.
    const Ptr<Factory> factory
            = guiThread ? graph->main : graph->startWorker(QStringLiteral("engines"));
    const Ptr<Engine> engine = graph->make<Engine>(factory, [&] { return make(factory); });
    QMap<QString, QString> knobTypes;
    Ptr<Panel> panel;
    // The panel and its children are read in the engine's own thread. knobTypes maps each child's
    // object name to its class name, and a later duplicate name overwrites an earlier one.
    Flow::runIn(engine.data(), [&] {
        panel = engine->panel;
        for (const ResourcePtr &child : panel->children)
            knobTypes.insert(child->objectName(), child->metaObject()->className());
    });

    const Flow::MessageLog log;
    MultiPanelWidget multi(MultiPanelWidget::TabLayout);
    // The path also serves as the page title.
    multi.addPanel(panel, path, path);
    // Exactly one page means the form loaded and was bound to the panel.
    QCOMPARE(multi.panelWidgets().size(), 1);
    const PanelWidget *panelWidget = multi.panelWidgets().first();
    const QMultiMap<QString, QWidget *> named = knobWidgets(panelWidget->root());
    QMultiMap<QString, QWidget *> adapted;
    // Maps each adaptor's knob name to the widget it drives, so each (knob, widget) pair can be
    // looked up.
    for (const KnobWidget *adaptor : panelWidget->adaptors())
        adapted.insert(adaptor->knob()->objectName(), adaptor->widget());
    // Each named widget must name an existing knob. For a pointer knob, the knob must hold that
    // widget's address. For any other knob, that exact widget must have its own adaptor, so two
    // widgets for one knob each need one.
    for (auto it = named.cbegin(); it != named.cend(); ++it) {
        QVERIFY2(knobTypes.contains(it.key()), qPrintable("no knob " + it.key()));
        if (knobTypes.value(it.key()) == QLatin1String("Media::PointerKnob")) {
            void *held = nullptr;
            Flow::runIn(engine.data(),
                        [&] { held = Ptr<PointerKnob>(panel->findKnob(it.key()))->value(); });
            QCOMPARE(held, static_cast<void *>(it.value()));
        } else {
            QVERIFY2(adapted.contains(it.key(), it.value()),
                     qPrintable("no adaptor for " + it.key()));
        }
    }
    // The != on two bools is an exclusive or. A knob passes only if it has a widget or is listed,
    // and never both, so a listed knob that gains a widget fails too.
    for (const QString &knob : knobTypes.keys()) {
        QVERIFY2(named.contains(knob) != withoutWidget.contains(knob),
                 qPrintable("widget for " + knob + ": " + (named.contains(knob) ? "yes" : "no")));
    }
    // Building the page must log no critical message.
    QCOMPARE(log.count(QtCriticalMsg, ""), 0);
}

void tst_Forms::relocatorTakesTypedOffsets_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::newRow("C") << QLocale::c();
    // German uses a comma as its decimal separator and a dot for grouping, which is the case the
    // test guards against.
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany);
}

// One engine on a worker with its form loaded and bound, as on its page.
template<class E>
struct BoundForm
{
    // Members are initialised in declaration order, so factory is set before engine's maker lambda
    // reads it.
    BoundForm(Flow::GraphFixture &graph, const QString &path)
        : factory(graph.startWorker(QStringLiteral("engines")))
        , engine(graph.make<Engine>(factory, [this] { return maker<E>()(factory); }))
    {
        // The panel pointer is read in the engine's thread.
        Flow::runIn(engine.data(), [this] { panel = engine->panel; });
        root.reset(multi.loadForm(path));
        // The form is bound only if it loaded. Tests check root before using any widget.
        if (root)
            new PanelWidget(panel, root.data());
    }

    template<class W>
    W *widget(const QString &knob) const
    {
        // Returns the first child of type W named for the knob, or nullptr. The type filter tells
        // apart a slider and a spin box that share one knob.
        for (auto *w : root->findChildren<W *>()) {
            if (w->accessibleName() == QLatin1String("knob ") + knob)
                return w;
        }
        return nullptr;
    }

    double value(const char *knob) const
    {
        double v = 0;
        // Reads in the engine's thread, and the named knob must be a FloatKnob. runIn has returned
        // once v holds the value.
        Flow::runIn(engine.data(), [&] { v = Ptr<FloatKnob>(panel->findKnob(knob))->value(); });
        return v;
    }

    // Runs what each thread posted to the other, twice over.
    void settle() const
    {
        // Running an empty function in the engine's thread lets it handle what the GUI thread
        // queued for it. Sending posted events then delivers its replies. The second round catches
        // replies caused by the first.
        for (int round = 0; round < 2; ++round) {
            Flow::runIn(engine.data(), [] {});
            QCoreApplication::sendPostedEvents();
        }
    }

    Ptr<Factory> factory;
    Ptr<Engine> engine;
    Ptr<Panel> panel;
    MultiPanelWidget multi{ MultiPanelWidget::TabLayout };
    QScopedPointer<QWidget> root;
};

// An operator's offset reaches the knob as typed, once Return is pressed; a
// decimal comma is refused rather than read as a group separator.
void tst_Forms::relocatorTakesTypedOffsets()
{
#if __has_include("RelocatorEngine.h")
    QFETCH(QLocale, locale);
    // Makes the locale the default for this test only.
    const LocaleScope scope(locale);
    const BoundForm<RelocatorEngine> form(*graph, QStringLiteral(":RelocatorEngine.ui"));
    QVERIFY(form.root);
    auto *spin = form.widget<QDoubleSpinBox>(QStringLiteral("posZ"));
    QVERIFY(spin);
    // The spin box shows three decimals with a dot even under the German locale.
    QCOMPARE(spin->text(), QStringLiteral("0.000"));

    // Under German, "1,5" could be misread as 15. Instead Return leaves the shown value at zero.
    retype(spin, QStringLiteral("1,5"));
    QTest::keyClick(spin, Qt::Key_Return);
    QCOMPARE(spin->text(), QStringLiteral("0.000"));
    // Typing alone sends nothing. After settle() the knob is still 0.
    retype(spin, QStringLiteral("2.5"));
    form.settle();
    QCOMPARE(form.value("posZ"), 0.0);
    QTest::keyClick(spin, Qt::Key_Return);
    // QTRY_COMPARE is needed because the value travels through the engine thread before it lands.
    QTRY_COMPARE(form.value("posZ"), 2.5);
    // After the round trip, the text is reformatted to three decimals.
    QCOMPARE(spin->text(), QStringLiteral("2.500"));
#else
    QSKIP("The relocator is not built");
#endif
}

// A delay dragged on its slider is requested when the slider is let go; the
// spin box beside it follows the knob.
void tst_Forms::interpolatorDelayDragged()
{
#if __has_include("PoseInterpolatorEngine.h")
    const BoundForm<PoseInterpolatorEngine> form(*graph,
                                                 QStringLiteral(":PoseInterpolatorEngine.ui"));
    QVERIFY(form.root);
    auto *slider = form.widget<QSlider>(QStringLiteral("sendDelay"));
    auto *spin = form.widget<QDoubleSpinBox>(QStringLiteral("sendDelay"));
    QVERIFY(slider && spin);
    const double before = form.value("sendDelay");
    // The spin box starts out showing the knob's value.
    QCOMPARE(spin->value(), before);

    // Pressing the slider down first means the following position changes count as a drag.
    slider->setSliderDown(true);
    slider->setSliderPosition(slider->maximum());
    slider->setSliderPosition(slider->maximum() - 1);
    form.settle();
    // While the slider is held, neither the knob nor the spin box may change.
    QCOMPARE(form.value("sendDelay"), before);
    QCOMPARE(spin->value(), before);
    // Releasing the slider requests the dragged value. The spin box then follows the knob once it
    // changes.
    slider->setSliderDown(false);
    QTRY_VERIFY(form.value("sendDelay") != before);
    QTRY_COMPARE(spin->value(), form.value("sendDelay"));
#else
    QSKIP("The pose interpolator is not built");
#endif
}

QTEST_MAIN(tst_Forms)
#include "tst_forms.moc"

/*
 * Checks which engines EngineGraphBuilder makes from a set of configuration keys, in what order,
 * and how it links them. The builder is handed makeStandIn, so each engine it asks for is a
 * StandInEngine with only the valves that standInSpecs lists for its class. Each test starts a
 * worker factory and runs build inside it through Flow::runIn. It then reads the factory's
 * children with namesOf and linksOf, and the EngineGraph's lists, and compares them after the
 * worker returns. keySets is driven by the rows of keySets_data, and chainsAreListedInOrder checks
 * the lists of one large graph.
 */
#include "BoolKnob.h"
#include "EngineGraphBuilder.h"
#include "FlowFixture.h"
#include "Panel.h"

#include <QtTest>

using namespace Media;

namespace {

// The valves each class of the graph has, as the builder finds them.
struct StandInSpec
{
    QStringList inlets;
    QStringList outlets;
    // With this set, toBeLinked keeps one unlinked outlet free, so a scatter can feed any number
    // of chains.
    bool growsOutlets = false; // a scatter: a fresh outlet once the last is linked
    // When set, the constructor adds an "onlyValid" BoolKnob that starts false; keySets requires
    // the builder to have turned it true.
    bool onlyValidKnob = false;
};

// Keyed by class name and built once, on the first call; makeStandIn stops the test for any class
// missing here.
const QMap<QString, StandInSpec> &standInSpecs()
{
    static const QMap<QString, StandInSpec> specs = {
        { "UDP_ReceiverEngine", { {}, { "out" } } },
        { "MsgPackDeserializerEngine", { { "in" }, { "out" } } },
        { "OrvantoDeserializerEngine", { { "in" }, { "model", "pose" } } },
        { "MoCapFileReaderEngine", { {}, { "model", "pose" } } },
        { "RelocatorEngine", { { "in" }, { "out" } } },
        { "ScatterEngine", { { "in" }, { "out" }, true } },
        { "OrvantoSerializerEngine", { { "model", "pose" }, { "out" } } },
        { "MsgPackSerializerEngine", { { "in" }, { "out" } } },
        { "UDP_SenderEngine", { { "in" }, {} } },
        { "JointSelectorEngine", { { "model", "pose" }, { "param" } } },
        { "PublicTrackingSenderEngine", { { "in" }, {}, false, true } },
        { "FreeD_SenderEngine", { { "in" }, {}, false, true } },
    };
    return specs;
}

// An engine with the valves of one tracking engine class and payload-free
// cells, so that the builder's decisions are seen on their own.
class StandInEngine : public Engine
{
public:
    StandInEngine(const QString &className, const QString &name, ResourcePtr factory)
        : Engine(name, factory)
        , spec(standInSpecs().value(className))
    {
        setProperty("className", className);
        // Valves are made in the listed order, inlets before outlets.
        for (const QString &valve : spec.inlets)
            new Inlet(valve);
        for (const QString &valve : spec.outlets)
            new Outlet(valve);
        if (spec.onlyValidKnob)
            new BoolKnob(QStringLiteral("onlyValid"), false);
        announce();
    }

protected:
    // Called before a valve is linked, and only acts on outlets of a growing engine. If another
    // outlet is still free it does nothing, else it adds one. For example, a scatter with one
    // outlet "out" gets a second when the first is linked, then a third when the second is linked.
    void toBeLinked(Valve *valve) override
    {
        if (!spec.growsOutlets || !valve->isOutlet())
            return;
        for (const ResourcePtr &child : children) {
            const Valve *other = qobject_cast<Valve *>(child.data());
            if (other && other != valve && other->isOutlet() && other->partner.isNull())
                return;
        }
        new Outlet(QStringLiteral("out"));
    }
    // Cells carry no payload; only their count matters, and linksOf reports it as n.
    void createCells(Valve *valve, int count) override
    {
        for (int i = 0; i < count; ++i)
            new Cell(valve, nullptr, 0);
    }
    // Only drops the cell's data pointer; the cells were made with none.
    void destroyCell(Valve *, Cell *cell) override { cell->data = nullptr; }

private:
    StandInSpec spec;
};

Engine *makeStandIn(const QString &className, const QString &name, const Ptr<Factory> &factory)
{
    if (!standInSpecs().contains(className))
        qFatal("no stand-in for %s", qPrintable(className));
    return new StandInEngine(className, name, factory);
}

// "from -> to n": every link of the factory's engines, n the cells its outlet made.
QStringList linksOf(const Ptr<Factory> &factory)
{
    QStringList links;
    // Every child of the factory is taken as an engine, and only linked outlets are reported.
    for (const ResourcePtr &child : factory->children) {
        const Ptr<Engine> engine(child);
        for (const ResourcePtr &v : engine->children) {
            const Valve *valve = qobject_cast<Valve *>(v.data());
            if (!valve || !valve->isOutlet() || valve->partner.isNull())
                continue;
            links.append(QStringLiteral("%1 -> %2 %3")
                                 .arg(engine->objectName(), valve->partner->engine->objectName())
                                 .arg(valve->cells.count()));
        }
    }
    // Sorted, so rows list links in any order and keySets sorts them the same way.
    links.sort();
    return links;
}

// In child order, which is the order the builder made the engines.
QStringList namesOf(const Ptr<Factory> &factory)
{
    QStringList names;
    for (const ResourcePtr &child : factory->children)
        names.append(child->objectName());
    return names;
}

// Each key gets an empty map, so the builder can only go by the key names.
QVariantMap keys(const QStringList &names)
{
    QVariantMap config;
    for (const QString &name : names)
        config.insert(name, QVariantMap());
    return config;
}

} // namespace

class tst_GraphBuilder : public Flow::GraphTest
{
    Q_OBJECT
private slots:
    void keySets_data();
    void keySets();
    void chainsAreListedInOrder();
};

void tst_GraphBuilder::keySets_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("engines"); // in the order made
    QTest::addColumn<QStringList>("links");
    // What any key set without a receiver key yields: the file reader feeding both scatters.
    const QStringList minimal = { "fileReader", "modelScatter", "poseScatter" };
    const QStringList minimalLinks
            = { "fileReader -> modelScatter 4", "fileReader -> poseScatter 24" };
    // The four rows with minimal alone show that keys are matched case-sensitively, and that a
    // numbered key with no key before it in its series (relocator2, OrvantoSender2) makes nothing.
    QTest::newRow("empty") << QStringList() << minimal << minimalLinks;
    QTest::newRow("relocator2 alone") << QStringList{ "relocator2" } << minimal << minimalLinks;
    QTest::newRow("key in the wrong case")
            << QStringList{ "freed_sender", "Relocator", "orvantoReceiver" } << minimal
            << minimalLinks;
    QTest::newRow("OrvantoSender2 alone")
            << QStringList{ "OrvantoSender2" } << minimal << minimalLinks;
    // A receiver key replaces the file reader with a receive chain. The relocator then sits
    // between the deserializer's pose and poseScatter, and the sender chain runs off both
    // scatters.
    QTest::newRow("relocator with OrvantoSender")
            << QStringList{ "relocator", "OrvantoSender", "OrvantoReceiver" }
            << QStringList{ "OrvantoReceiver", "MsgPackDeserializer", "OrvantoDeserializer",
                            "relocator",       "modelScatter",        "poseScatter",
                            "OrvantoSender",   "MsgPackSerializer",   "UDP_Sender" }
            << QStringList{ "MsgPackDeserializer -> OrvantoDeserializer 24",
                            "MsgPackSerializer -> UDP_Sender 24",
                            "OrvantoDeserializer -> modelScatter 4",
                            "OrvantoDeserializer -> relocator 24",
                            "OrvantoReceiver -> MsgPackDeserializer 24",
                            "OrvantoSender -> MsgPackSerializer 24",
                            "modelScatter -> OrvantoSender 0",
                            "poseScatter -> OrvantoSender 0",
                            "relocator -> poseScatter 0" };
    // Relocators are chained in number order between the file reader's pose and poseScatter.
    QTest::newRow("two relocators")
            << QStringList{ "relocator", "relocator2" }
            << QStringList{ "fileReader", "relocator", "relocator2", "modelScatter", "poseScatter" }
            << QStringList{ "fileReader -> modelScatter 4", "fileReader -> relocator 24",
                            "relocator -> relocator2 0", "relocator2 -> poseScatter 0" };
    // Each public sender gets a joint selector of its own, fed by both scatters.
    QTest::newRow("publicSender with publicSender2")
            << QStringList{ "publicSender", "publicSender2" }
            << (minimal
                + QStringList{ "jointSelector", "publicSender", "jointSelector2", "publicSender2" })
            << (minimalLinks
                + QStringList{
                        "jointSelector -> publicSender 8", "jointSelector2 -> publicSender2 8",
                        "modelScatter -> jointSelector 0", "modelScatter -> jointSelector2 0",
                        "poseScatter -> jointSelector 0", "poseScatter -> jointSelector2 0" });
    // OrvantoSender3 is dropped because OrvantoSender2 is missing from the keys.
    QTest::newRow("OrvantoSender with OrvantoSender3")
            << QStringList{ "OrvantoSender", "OrvantoSender3" }
            << (minimal + QStringList{ "OrvantoSender", "MsgPackSerializer", "UDP_Sender" })
            << (minimalLinks
                + QStringList{ "MsgPackSerializer -> UDP_Sender 24",
                               "OrvantoSender -> MsgPackSerializer 24",
                               "modelScatter -> OrvantoSender 0",
                               "poseScatter -> OrvantoSender 0" });
    QTest::newRow("FreeD_Sender") << QStringList{ "FreeD_Sender" }
                                  << (minimal + QStringList{ "jointSelectorFreeD", "FreeD_Sender" })
                                  << (minimalLinks
                                      + QStringList{ "jointSelectorFreeD -> FreeD_Sender 8",
                                                     "modelScatter -> jointSelectorFreeD 0",
                                                     "poseScatter -> jointSelectorFreeD 0" });
}

void tst_GraphBuilder::keySets()
{
    QFETCH(QStringList, keys);
    QFETCH(QStringList, engines);
    QFETCH(QStringList, links);
    // The expected links are sorted to match linksOf.
    std::sort(links.begin(), links.end());
    const Ptr<Factory> factory = graph->startWorker(QStringLiteral("Orvanto-Engines"));
    QStringList made;
    QStringList madeLinks;
    QList<bool> onlyValid;
    Flow::MessageLog log;
    // Everything that touches the engines runs on the factory's worker; results leave through the
    // captured lists.
    Flow::runIn(factory.data(), [&] {
        EngineGraphBuilder builder(makeStandIn, factory);
        const EngineGraph built = builder.build(::keys(keys));
        made = namesOf(factory);
        madeLinks = linksOf(factory);
        // Collects one value per public and FreeD sender, in the graph's list order.
        for (Engine *sender : built.publicSenders + built.freeDSenders) {
            const Ptr<BoolKnob> knob(sender->panel->findKnob(QStringLiteral("onlyValid")));
            onlyValid.append(knob->value());
        }
    });
    // An empty pattern counts every critical message.
    QCOMPARE(log.count(QtCriticalMsg, QString()), 0); // no refused link
    QCOMPARE(made, engines);
    QCOMPARE(madeLinks, links);
    QVERIFY(!onlyValid.contains(false));
    // Example: the row "publicSender with publicSender2" has two matching keys and so needs two
    // values. The row with "freed_sender" has none, because the pattern is case-sensitive.
    QCOMPARE(onlyValid.size(),
             keys.filter(QRegularExpression("^(publicSender|FreeD_Sender)")).size());
}

// The graph's lists: one entry per chain, in chain order, each kind's suffix
// counted on its own; the receiving side's pointers as made.
void tst_GraphBuilder::chainsAreListedInOrder()
{
    const Ptr<Factory> factory = graph->startWorker(QStringLiteral("Orvanto-Engines"));
    QStringList names;
    Flow::runIn(factory.data(), [&] {
        EngineGraphBuilder builder(makeStandIn, factory);
        const EngineGraph g = builder.build(
                ::keys({ "OrvantoReceiver", "OrvantoSender", "OrvantoSender2", "FreeD_Sender",
                         "FreeD_Sender2", "FreeD_Sender3", "publicSender" }));
        // A "|" follows each list, so an empty list still shows as its own group.
        const auto add = [&](const QList<Engine *> &list) {
            for (const Engine *e : list)
                names.append(e->objectName());
            names.append("|");
        };
        // With a receiver key, the receiver heads the receiving side and the scatters follow it.
        add({ g.receiver, g.modelScatter, g.poseScatter });
        add(g.serializers);
        add(g.udpSenders);
        add(g.publicSelectors);
        add(g.publicSenders);
        add(g.freeDSelectors);
        add(g.freeDSenders);
        // The receiver stands in for the file reader, and no relocator key was given.
        QVERIFY(!g.fileReader && !g.relocator && !g.relocator2);
    });
    QCOMPARE(names.join(' '),
             QString("OrvantoReceiver modelScatter poseScatter | OrvantoSender OrvantoSender2 | "
                     "UDP_Sender UDP_Sender2 | jointSelector | publicSender | jointSelectorFreeD "
                     "jointSelectorFreeD2 jointSelectorFreeD3 | FreeD_Sender FreeD_Sender2 "
                     "FreeD_Sender3 |"));
}

QTEST_MAIN(tst_GraphBuilder)
#include "tst_graphbuilder.moc"

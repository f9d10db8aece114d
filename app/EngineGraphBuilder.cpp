/*
 * Builds the engine graph from which configuration keys exist, making every engine through the
 * maker with the builder's factory. buildSource must run first: it sets source, poseOutlet and
 * poseCells, which build then uses to link the source's model outlet and the end of the pose chain
 * to the two scatters. buildSenders then adds each numbered chain, and each chain's first engine
 * takes its model and pose from fresh scatter outlets through linkToScatters. The builder keeps
 * this state between calls, so each object serves one build.
 */
#include "EngineGraphBuilder.h"

#include "BoolKnob.h"
#include "Engine.h"
#include "Panel.h"
#include "Valve.h"

using namespace Media;

namespace {

constexpr int sourceCells = 24; // each link from an engine that fills its own cells
constexpr int modelCells = 4; // skeleton models change rarely
constexpr int paramCells = 8; // camera-parameter records to one sender

const QString modelValve = QStringLiteral("model");
const QString poseValve = QStringLiteral("pose");

// Every link asks for an unlinked valve; the inlet side makes no cells.
void link(const Ptr<Valve> &outlet, int cells, const Ptr<Valve> &inlet)
{
    Valve::link(outlet, cells, inlet, 0);
}

} // namespace

// Chain 0 gets no suffix and chain i gets i + 1, so chains 0, 1 and 2 are named "X", "X2" and
// "X3".
QString chainSuffix(int chain)
{
    return chain == 0 ? QString() : QString::number(chain + 1);
}

EngineGraphBuilder::EngineGraphBuilder(Maker m, const Ptr<Factory> &f)
    : maker(std::move(m))
    , factory(f)
{ }

Engine *EngineGraphBuilder::make(const char *className, const QString &name)
{
    // The class name is taken as Latin-1; the engine belongs to the factory given at construction.
    return maker(QString::fromLatin1(className), name, factory);
}

EngineGraph EngineGraphBuilder::build(const QVariantMap &config)
{
    EngineGraph graph;
    buildSource(config, graph);
    // The scatters are made after buildSource because their inlets are linked to outlets that
    // buildSource leaves behind.
    graph.modelScatter = make("ScatterEngine", QStringLiteral("modelScatter"));
    link(source->outlet(modelValve, true), modelCells, graph.modelScatter->inlet(0, true));
    graph.poseScatter = make("ScatterEngine", QStringLiteral("poseScatter"));
    // poseCells is 24 when the poses come straight from the source and 0 when a relocator sits in
    // between.
    link(poseOutlet, poseCells, graph.poseScatter->inlet(0, true));
    buildSenders(config, graph);
    return graph;
}

void EngineGraphBuilder::buildSource(const QVariantMap &config, EngineGraph &graph)
{
    // The network source is a chain: UDP receiver, then MsgPack deserializer, then the
    // deserializer that serves as source.
    if (config.contains(QStringLiteral("OrvantoReceiver"))) {
        graph.receiver = make("UDP_ReceiverEngine", QStringLiteral("OrvantoReceiver"));
        Engine *msgPack = make("MsgPackDeserializerEngine", QStringLiteral("MsgPackDeserializer"));
        source = make("OrvantoDeserializerEngine", QStringLiteral("OrvantoDeserializer"));
        link(graph.receiver->outlet(0, true), sourceCells, msgPack->inlet(0, true));
        link(msgPack->outlet(0, true), sourceCells, source->inlet(0, true));
    } else {
        graph.fileReader = make("MoCapFileReaderEngine", QStringLiteral("fileReader"));
        source = graph.fileReader;
    }
    poseOutlet = source->outlet(poseValve, true);
    poseCells = sourceCells;
    // relocator2 is looked for only after relocator is found, so a configuration with relocator2
    // alone gets neither relocator.
    if (!config.contains(QStringLiteral("relocator")))
        return;
    graph.relocator = make("RelocatorEngine", QStringLiteral("relocator"));
    link(poseOutlet, poseCells, graph.relocator->inlet(0, true));
    poseOutlet = graph.relocator->outlet(0, true);
    // relocator2 keeps this 0, because it links from a relocator as well.
    poseCells = 0;
    if (!config.contains(QStringLiteral("relocator2")))
        return;
    graph.relocator2 = make("RelocatorEngine", QStringLiteral("relocator2"));
    link(poseOutlet, poseCells, graph.relocator2->inlet(0, true));
    poseOutlet = graph.relocator2->outlet(0, true);
}

void EngineGraphBuilder::linkToScatters(Engine *engine, const EngineGraph &graph)
{
    // Index -1: a scatter's last unlinked outlet, a fresh one each time.
    link(graph.modelScatter->outlet(-1, true), 0, engine->inlet(modelValve, true));
    link(graph.poseScatter->outlet(-1, true), 0, engine->inlet(poseValve, true));
}

void EngineGraphBuilder::buildSenders(const QVariantMap &config, EngineGraph &graph)
{
    // A series stops at its first missing key: with "OrvantoSender" and "OrvantoSender3" but no
    // "OrvantoSender2", one chain is built.
    for (int i = 0; config.contains(QStringLiteral("OrvantoSender") + chainSuffix(i)); ++i) {
        const QString s = chainSuffix(i);
        Engine *serializer = make("OrvantoSerializerEngine", QStringLiteral("OrvantoSender") + s);
        Engine *msgPack = make("MsgPackSerializerEngine", QStringLiteral("MsgPackSerializer") + s);
        Engine *sender = make("UDP_SenderEngine", QStringLiteral("UDP_Sender") + s);
        linkToScatters(serializer, graph);
        link(serializer->outlet(0, true), sourceCells, msgPack->inlet(0, true));
        link(msgPack->outlet(0, true), sourceCells, sender->inlet(0, true));
        graph.serializers.append(serializer);
        graph.udpSenders.append(sender);
    }
    // The camera-tracking and FreeD series differ only in key, selector name and sender class.
    buildSelectorChains(config, QStringLiteral("publicSender"), QStringLiteral("jointSelector"),
                        "PublicTrackingSenderEngine", graph.publicSelectors, graph.publicSenders,
                        graph);
    buildSelectorChains(config, QStringLiteral("FreeD_Sender"),
                        QStringLiteral("jointSelectorFreeD"), "FreeD_SenderEngine",
                        graph.freeDSelectors, graph.freeDSenders, graph);
}

void EngineGraphBuilder::buildSelectorChains(const QVariantMap &config, const QString &key,
                                             const QString &selectorName, const char *senderClass,
                                             QList<Engine *> &selectors, QList<Engine *> &senders,
                                             EngineGraph &graph)
{
    for (int i = 0; config.contains(key + chainSuffix(i)); ++i) {
        const QString s = chainSuffix(i);
        // For chain 1 of the FreeD series, the selector is "jointSelectorFreeD2" and the sender is
        // "FreeD_Sender2".
        Engine *selector = make("JointSelectorEngine", selectorName + s);
        linkToScatters(selector, graph);
        Engine *sender = make(senderClass, key + s);
        // A missing or mistyped knob is the fatal handle conversion.
        Ptr<BoolKnob>(sender->panel->findKnob(QStringLiteral("onlyValid")))->requestValue(true);
        // The sender gets the selector's "param" outlet rather than the scatters, with room for 8
        // records.
        link(selector->outlet(QStringLiteral("param"), true), paramCells, sender->inlet(0, true));
        selectors.append(selector);
        senders.append(sender);
    }
}

#pragma once

#include "Factory.h"
#include "Ptr.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace Media {
class Engine;
class Valve;
} // namespace Media

// The processing engines that the configuration's keys call for, as plain
// pointers (the factory owns the engines); null or empty where not made.
struct EngineGraph
{
    Media::Engine *receiver = nullptr;
    Media::Engine *fileReader = nullptr;
    Media::Engine *relocator = nullptr;
    Media::Engine *relocator2 = nullptr;
    Media::Engine *modelScatter = nullptr;
    Media::Engine *poseScatter = nullptr;
    // One entry per chain, in chain order.
    QList<Media::Engine *> serializers;
    QList<Media::Engine *> udpSenders;
    QList<Media::Engine *> publicSelectors;
    QList<Media::Engine *> publicSenders;
    QList<Media::Engine *> freeDSelectors;
    QList<Media::Engine *> freeDSenders;
};

// Decides from the presence of configuration keys (exact case) which engines
// exist, makes them in the engines factory and links them: a source (network
// receiver chain or motion-capture file reader), up to two relocators, the
// model and pose scatters, then the object-tracking, camera-parameter and
// FreeD sender chains, one per key of each numbered series ("OrvantoSender",
// "OrvantoSender2", ...; a series stops at its first missing key). Runs in
// the engines factory's thread, before anything is switched on or configured.
class EngineGraphBuilder
{
public:
    // Makes an engine of the named class; the application's maker knows the
    // tracking engines, tests may hand in stand-ins.
    using Maker = std::function<Media::Engine *(const QString &className, const QString &name,
                                                const Media::Ptr<Media::Factory> &factory)>;

    EngineGraphBuilder(Maker maker, const Media::Ptr<Media::Factory> &factory);

    EngineGraph build(const QVariantMap &config);

    // A fresh outlet of each scatter to the engine's inlets "model" and
    // "pose", with no cells: the senders' chains here, the viewer and the file
    // writer later. From any thread while nothing is switched on and the
    // engines thread waits idle.
    static void linkToScatters(Media::Engine *engine, const EngineGraph &graph);

private:
    Media::Engine *make(const char *className, const QString &name);
    void buildSource(const QVariantMap &config, EngineGraph &graph);
    void buildSenders(const QVariantMap &config, EngineGraph &graph);
    void buildSelectorChains(const QVariantMap &config, const QString &key,
                             const QString &selectorName, const char *senderClass,
                             QList<Media::Engine *> &selectors, QList<Media::Engine *> &senders,
                             EngineGraph &graph);

    Maker maker;
    Media::Ptr<Media::Factory> factory;
    Media::Engine *source = nullptr; // of the models and the poses
    // Where the pose chain goes on, and the cells a link from there makes: 24
    // from an engine that fills cells of its own, 0 from a relocator, which
    // forwards the cells it receives.
    Media::Ptr<Media::Valve> poseOutlet;
    int poseCells = 24;
};

// Names "OrvantoSender", "OrvantoSender2", ...: the suffix of chain i (from 0).
QString chainSuffix(int chain);

/*
 * Maps an engine class name to a function that constructs that engine with a name and factory.
 * makeTrackingEngine looks the class up in one table built on first use and calls the entry it
 * finds, stopping the program when the class is missing.
 */
#include "TrackingEngineMaker.h"

#include "FreeD_SenderEngine.h"
#include "JointSelectorEngine.h"
#include "MoCapFileReaderEngine.h"
#include "MsgPackDeserializerEngine.h"
#include "MsgPackSerializerEngine.h"
#include "OrvantoDeserializerEngine.h"
#include "OrvantoSerializerEngine.h"
#include "PublicTrackingSenderEngine.h"
#include "RelocatorEngine.h"
#include "ScatterEngine.h"
#include "UDP_ReceiverEngine.h"
#include "UDP_SenderEngine.h"

#include <QHash>

#include <functional>

using namespace Media;

namespace {

using Make = std::function<Engine *(const QString &, const Ptr<Factory> &)>;

// One maker per engine type gives every table entry the same signature, whatever the constructor's
// type.
template<class T>
Make maker()
{
    return [](const QString &name, const Ptr<Factory> &factory) { return new T(name, factory); };
}

const QHash<QString, Make> &makers()
{
    // A function-local static: it is built once, on the first call, and the language makes that
    // build happen once even when threads race to it.
    static const QHash<QString, Make> table = {
        { "UDP_ReceiverEngine", maker<UDP_ReceiverEngine>() },
        { "MsgPackDeserializerEngine", maker<MsgPackDeserializerEngine>() },
        { "OrvantoDeserializerEngine", maker<OrvantoDeserializerEngine>() },
        { "MoCapFileReaderEngine", maker<MoCapFileReaderEngine>() },
        { "RelocatorEngine", maker<RelocatorEngine>() },
        { "ScatterEngine", maker<ScatterEngine>() },
        { "OrvantoSerializerEngine", maker<OrvantoSerializerEngine>() },
        { "MsgPackSerializerEngine", maker<MsgPackSerializerEngine>() },
        { "UDP_SenderEngine", maker<UDP_SenderEngine>() },
        { "JointSelectorEngine", maker<JointSelectorEngine>() },
        { "PublicTrackingSenderEngine", maker<PublicTrackingSenderEngine>() },
        { "FreeD_SenderEngine", maker<FreeD_SenderEngine>() },
    };
    return table;
}

} // namespace

Engine *makeTrackingEngine(const QString &className, const QString &name,
                           const Ptr<Factory> &factory)
{
    const auto make = makers().constFind(className);
    // qFatal does not return, so an unknown class never reaches the call below.
    if (make == makers().constEnd())
        qFatal("No tracking engine of class %s", qPrintable(className));
    return (*make)(name, factory);
}

// Datagram bytes through the MessagePack decoder and the object-tracking
// reader: every input is read or refused with a Serialization::Exception,
// records stay within their cell and hold finite positions, and every node
// is back in the pool afterwards. The reader's axis state carries over from
// input to input, as it does between datagrams.
#include "JointModel.h"
#include "JointPose.h"
#include "MsgPackDeserializer.h"
#include "NodePool.h"
#include "ObjectTrackingProtocol.h"
#include "ObjectTrackingReader.h"
#include "ParseNodeException.h"
#include "ReadBuffer.h"

#include <QtGlobal>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace Serialization;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_objecttracking: %s\n", what);
        std::abort();
    }
}

void quiet(QtMsgType, const QMessageLogContext &, const QString &) { }

// Each node needs at least one input byte, so with this many free nodes the
// pool never grows and its free count must come back exactly.
void topUp(NodePool &pool, size_t size)
{
    pool.reserve(int(size + 16));
}

Node *decode(NodePool &pool, std::vector<uint8_t> &input)
{
    ReadBuffer buffer(input.data(), int(input.size()), int(input.size()));
    try {
        return MsgPackDeserializer(buffer).deserialize(&pool);
    } catch (const ParseNodeException &e) {
        if (e.tree())
            e.tree()->release();
    } catch (const Exception &) { }
    return nullptr;
}

void read(ObjectTrackingReader &reader, Node *tree)
{
    static JointModel models[JointModel::cellCapacity];
    static JointPose poses[JointPose::cellCapacity];
    if (ObjectTrackingReader::kindOf(tree) == ObjectTrackingProtocol::Definition) {
        const int n = reader.readDefinition(tree, models, JointModel::cellCapacity);
        require(n >= 0 && n <= JointModel::cellCapacity, "model count out of the cell");
        return;
    }
    ObjectTrackingReader::Counter counter;
    const int n = reader.readTracking(tree, poses, JointPose::cellCapacity, &counter);
    require(n >= 0 && n <= JointPose::cellCapacity, "pose count out of the cell");
    for (int i = 0; i < n; ++i) {
        for (double p : poses[i].pos)
            require(std::isfinite(p), "a position is not finite");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static NodePool pool;
    static ObjectTrackingReader reader;
    static const bool silenced = (qInstallMessageHandler(quiet), true);
    Q_UNUSED(silenced);
    topUp(pool, size);
    const int free = pool.freeCount();
    std::vector<uint8_t> input(data, data + size);
    if (Node *tree = decode(pool, input)) {
        try {
            read(reader, tree);
        } catch (const Exception &) { }
        tree->release();
    }
    require(pool.freeCount() == free, "a node was lost");
    require(ObjectTrackingProtocol::isLengthExpInRange(reader.lengthExp()),
            "exponent out of range");
    require(ObjectTrackingProtocol::axesAreDistinct(reader.panIndex(), reader.tiltIndex()),
            "pan and tilt share an axis");
    return 0;
}

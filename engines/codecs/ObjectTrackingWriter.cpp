/*
 * Builds object-tracking messages as node trees, every node taken from the writer's pool. Each
 * message starts as the map from messageHead, holding "protocol" and a "version" list of major
 * then minor. A definition message adds one object per joint model with its id, name and parent. A
 * tracking message adds the counter, the current options, the cluster and one object per pose.
 * setAxes and setLengthExp set the state that options() names and mapPosition applies, so the
 * options in each tracking message describe how its own positions were mapped.
 */
#include "ObjectTrackingWriter.h"

#include "JointModel.h"
#include "JointPose.h"
#include "Node.h"

#include <cstdlib>
#include <cstring>

namespace {

namespace Protocol = ObjectTrackingProtocol;
using Serialization::Node;
using Serialization::NodePool;

// Indexed by -"length_exp": metres, decimetres, centimetres, millimetres.
constexpr double unitFactors[] = { 1, 10, 100, 1000 };

// Inlined so that the length of a constant key is folded.
[[gnu::always_inline]] inline Node *stringNode(NodePool &pool, const char *text)
{
    Node *node = pool.take();
    // The length comes from strlen, so the text must be null-terminated and ends at its first NUL.
    node->setString(text, int(std::strlen(text)));
    return node;
}

Node *intNode(NodePool &pool, std::int64_t value)
{
    Node *node = pool.take();
    node->setInt(value);
    return node;
}

Node *uintNode(NodePool &pool, std::uint64_t value)
{
    Node *node = pool.take();
    node->setUInt(value);
    return node;
}

Node *floatNode(NodePool &pool, double value)
{
    Node *node = pool.take();
    // The value is narrowed to float before it is stored, so positions, rotations and lengths
    // travel with single precision, about seven significant digits.
    node->setFloat(float(value));
    return node;
}

Node *listOf3(NodePool &pool, const double *values)
{
    Node *list = pool.take();
    list->makeList();
    // Reads exactly vectorSize values, so the caller's array must hold that many.
    for (int i = 0; i < Protocol::vectorSize; ++i)
        list->add(floatNode(pool, values[i]));
    return list;
}

[[gnu::always_inline]] inline void addPair(NodePool &pool, Node *map, const char *key, Node *value)
{
    map->addPair(stringNode(pool, key), value);
}

// The map with "protocol" and "version" of every message.
Node *messageHead(NodePool &pool, const char *protocol)
{
    Node *map = pool.take();
    map->makeMap();
    addPair(pool, map, Protocol::Key::protocol, stringNode(pool, protocol));
    Node *version = pool.take();
    version->makeList();
    version->add(uintNode(pool, Protocol::versionMajor));
    version->add(uintNode(pool, Protocol::versionMinor));
    addPair(pool, map, Protocol::Key::version, version);
    return map;
}

double signedBy(int axisNumber, double value)
{
    // A negative axis number means the sent axis points the other way, so the value is negated:
    // axis -2 with 1.5 gives -1.5.
    return axisNumber < 0 ? -value : value;
}

} // namespace

ObjectTrackingWriter::ObjectTrackingWriter(int poolSize)
    : pool(poolSize)
{ }

void ObjectTrackingWriter::setAxes(int panIndex, int tiltIndex)
{
    // On a bad pair nothing is written, so pan, tilt and the three axis numbers still agree with
    // each other.
    if (panIndex < 0 || panIndex >= Protocol::axisCount || tiltIndex < 0
        || tiltIndex >= Protocol::axisCount || !Protocol::axesAreDistinct(panIndex, tiltIndex))
        return;
    pan = panIndex;
    tilt = tiltIndex;
    // mapPosition uses the magnitude of each number minus one as the slot in `sent`, and its sign
    // as the direction.
    panAxisNumber = Protocol::axisNumber(pan);
    tiltAxisNumber = Protocol::axisNumber(tilt);
    thirdAxisNumber = Protocol::thirdAxisNumber(panAxisNumber, tiltAxisNumber);
}

void ObjectTrackingWriter::setLengthExp(int exp)
{
    // For example, exp -2 (centimetres) keeps -2 and gives unitFactor 100, while exp 1 or exp -4
    // falls back to metres with factor 1.
    lengthExp = exp <= Protocol::metres && exp >= Protocol::millimetres ? exp : Protocol::metres;
    // This runs after lengthExp is clamped, so the index is always 0 to 3.
    unitFactor = unitFactors[-lengthExp];
}

Node *ObjectTrackingWriter::buildDefinition(const JointModel *records, int count)
{
    Node *map = messageHead(pool, Protocol::definitionProtocol);
    Node *objects = pool.take();
    objects->makeList();
    // One map per record, in record order.
    for (int i = 0; i < count; ++i) {
        const JointModel &joint = records[i];
        Node *object = pool.take();
        object->makeMap();
        addPair(pool, object, Protocol::Key::id, intNode(pool, joint.id));
        Node *name = pool.take();
        // The name is passed with its stored byte count, not read up to a terminator.
        name->setString(joint.name.constData(), joint.name.size());
        addPair(pool, object, Protocol::Key::name, name);
        addPair(pool, object, Protocol::Key::parent, intNode(pool, joint.parent));
        objects->add(object);
    }
    addPair(pool, map, Protocol::Key::objects, objects);
    return map;
}

Node *ObjectTrackingWriter::buildTracking(const JointPose *records, int count, std::int64_t cluster,
                                          std::int32_t counter, const double offset[3],
                                          Extras extras)
{
    Node *map = messageHead(pool, Protocol::trackingProtocol);
    addPair(pool, map, Protocol::Key::counter, uintNode(pool, Protocol::widen(counter)));
    // The options of this writer's current state, so a reader can undo this message's mapping.
    addPair(pool, map, Protocol::Key::options, options());
    // Widened with its sign, as the protocol carries it.
    addPair(pool, map, Protocol::Key::cluster, uintNode(pool, std::uint64_t(cluster)));
    Node *objects = pool.take();
    objects->makeList();
    for (int i = 0; i < count; ++i)
        objects->add(trackingObject(records[i], offset, extras));
    addPair(pool, map, Protocol::Key::objects, objects);
    return map;
}

Node *ObjectTrackingWriter::options()
{
    Node *options = pool.take();
    options->makeMap();
    addPair(pool, options, Protocol::Key::panAxis, stringNode(pool, Protocol::axisTexts[pan]));
    addPair(pool, options, Protocol::Key::tiltAxis, stringNode(pool, Protocol::axisTexts[tilt]));
    addPair(pool, options, Protocol::Key::lengthExp, intNode(pool, lengthExp));
    return options;
}

Node *ObjectTrackingWriter::trackingObject(const JointPose &joint, const double offset[3],
                                           Extras extras)
{
    double sent[3];
    mapPosition(joint.pos, offset, sent);
    Node *object = pool.take();
    object->makeMap();
    addPair(pool, object, Protocol::Key::id, intNode(pool, joint.id));
    addPair(pool, object, Protocol::Key::pos, listOf3(pool, sent));
    // Rotation and length are sent as stored, not remapped or scaled.
    if (extras.rotation)
        addPair(pool, object, Protocol::Key::rot, listOf3(pool, joint.rot));
    if (extras.length)
        addPair(pool, object, Protocol::Key::length, floatNode(pool, joint.length));
    return object;
}

void ObjectTrackingWriter::mapPosition(const double pos[3], const double offset[3],
                                       double sent[3]) const
{
    // The axes are distinct (setAxes keeps them so): each slot is set once.
    sent[std::abs(tiltAxisNumber) - 1] = signedBy(tiltAxisNumber, pos[0] + offset[0]);
    // With the line above, x goes to the tilt axis, y to the third and z to the pan axis. For
    // example, with tilt 2, third -1 and pan 3, a pos plus offset of (1, 2, 3) gives sent = (-2,
    // 1, 3).
    sent[std::abs(thirdAxisNumber) - 1] = signedBy(thirdAxisNumber, pos[1] + offset[1]);
    sent[std::abs(panAxisNumber) - 1] = signedBy(panAxisNumber, pos[2] + offset[2]);
    // Scaling comes after the mapping, so the offset is in metres: with unitFactor 1000 the
    // example becomes (-2000, 1000, 3000).
    for (int i = 0; i < Protocol::vectorSize; ++i)
        sent[i] *= unitFactor;
}

#include "ObjectTrackingReader.h"

#include "ConvertNodeException.h"
#include "JointModel.h"
#include "JointPose.h"
#include "ListCursor.h"
#include "MapCursor.h"
#include "Node.h"
#include "ObjectTrackingProtocol.h"

#include <QDebug>

#include <cmath>
#include <cstdlib>
#include <limits>

using namespace Serialization;
namespace P = ObjectTrackingProtocol;

namespace {

// Outside numbers become 32-bit fields only when they fit: a wrapped id would
// name another joint.
std::int32_t narrow(std::int64_t value)
{
    if (value < std::numeric_limits<std::int32_t>::min()
        || value > std::numeric_limits<std::int32_t>::max())
        throw Exception("Integer out of range.");
    return std::int32_t(value);
}

// A signed number that writers widen with its sign and send as UInt: a UInt
// at or above 2^63 is a negative number in two's complement.
std::int32_t readWidened(const Node *node)
{
    if (node->type() == NodeType::UInt)
        return narrow(std::int64_t(node->toUInt()));
    return narrow(node->toInt());
}

Node *optional(Node *map, const char *key)
{
    MapCursor cursor(map);
    return cursor.find(key) ? cursor.value() : nullptr;
}

Node *required(Node *map, const char *key)
{
    MapCursor cursor(map);
    cursor.expectKey(key);
    return cursor.value();
}

// The values of one object's first "id", "pos", "rot" and "length" pairs,
// found in one walk over its map; the lookups then fail as required() would.
class JointFields
{
public:
    enum Slot { Id, Pos, Rot, Length, SlotCount };

    explicit JointFields(Node *object)
        : m_object(object)
    {
        static constexpr const char *keys[SlotCount]
                = { P::Key::id, P::Key::pos, P::Key::rot, P::Key::length };
        for (MapCursor cursor(object); cursor.key(); cursor.advance()) {
            int slot = 0;
            if (cursor.key()->isOneOf(keys, SlotCount, &slot) && !(m_found & 1 << slot)) {
                m_found |= 1 << slot;
                m_values[slot] = cursor.value();
            }
        }
    }
    Node *optional(Slot slot) const { return m_values[slot]; }
    Node *required(Slot slot) const
    {
        if (!(m_found & 1 << slot))
            throw ConvertNodeException("Expected key not found.", m_object);
        return m_values[slot];
    }

private:
    Node *m_object;
    Node *m_values[SlotCount] = {};
    int m_found = 0;
};

// The current element, then the next one; a list that ends early is
// malformed, never read past.
Node *take(ListCursor &cursor)
{
    Node *element = cursor.current();
    if (!element)
        throw Exception("List too short.");
    cursor.advance();
    return element;
}

// Another major version is ignored, not an error.
bool isVersionOne(Node *root)
{
    ListCursor version(required(root, P::Key::version));
    const std::uint64_t major = take(version)->toUInt();
    take(version)->toUInt(); // minor: read, not used
    return major == P::versionMajor;
}

void readName(const Node *node, QByteArray *name)
{
    if (node->type() != NodeType::String)
        throw ConvertNodeException("String expected.", const_cast<Node *>(node));
    const int length = node->length();
    name->resize(length);
    node->copyString(name->data(), length + 1);
}

// A NaN or infinite number would travel on as camera data.
double finite(double value, const char *refusal)
{
    if (!std::isfinite(value))
        throw Exception(refusal);
    return value;
}

// "rot": absent means 0, so a reused cell never shows another skeleton's values.
void readRotation(Node *list, double rot[3])
{
    if (!list) {
        rot[0] = rot[1] = rot[2] = 0;
        return;
    }
    ListCursor cursor(list);
    for (int i = 0; i < P::vectorSize; ++i)
        rot[i] = finite(take(cursor)->toFloat(), "Rotation is not finite.");
}

double onAxis(const double w[3], int axisNumber)
{
    const double value = w[std::abs(axisNumber) - 1];
    return axisNumber < 0 ? -value : value;
}

} // namespace

ObjectTrackingReader::Axes::Axes()
    : pan(P::defaultPanIndex)
    , tilt(P::defaultTiltIndex)
    , exp(P::defaultLengthExp)
    , panAxisNumber(P::axisNumber(pan))
    , tiltAxisNumber(P::axisNumber(tilt))
    , thirdAxisNumber(P::thirdAxisNumber(panAxisNumber, tiltAxisNumber))
{ }

ObjectTrackingReader::ObjectTrackingReader() = default;

int ObjectTrackingReader::kindOf(Node *root)
{
    MapCursor map(root);
    int kind = 0;
    map.expectKey(P::Key::protocol).expectOneOf(P::protocols, P::protocolCount, &kind);
    return kind;
}

int ObjectTrackingReader::readDefinition(Node *root, JointModel *records, int capacity)
{
    if (!isVersionOne(root))
        return 0;
    ListCursor objects(required(root, P::Key::objects));
    int n = 0;
    for (; n < capacity && objects.current(); objects.advance(), ++n) {
        Node *object = objects.current();
        JointModel &record = records[n];
        record.id = narrow(required(object, P::Key::id)->toInt());
        record.parent = narrow(required(object, P::Key::parent)->toInt());
        readName(required(object, P::Key::name), &record.name);
    }
    return n;
}

int ObjectTrackingReader::readTracking(Node *root, JointPose *records, int capacity,
                                       Counter *counter)
{
    if (!isVersionOne(root))
        return 0;
    if (Node *value = optional(root, P::Key::counter)) {
        counter->present = true;
        counter->value = int(std::uint32_t(value->toUInt())); // its low 32 bits
    } else if (noCounterLog.allow("NO COUNTER")) {
        qDebug("NO COUNTER\n");
    }
    // Read into a copy: a message refused further on changes nothing.
    Axes mapping = axes;
    if (Node *options = optional(root, P::Key::options))
        mapping = readOptions(options, axes);
    else if (noOptionsLog.allow("NO OPTIONS"))
        qDebug("NO OPTIONS");
    const std::int32_t cluster = readWidened(required(root, P::Key::cluster));
    ListCursor objects(required(root, P::Key::objects));
    int n = 0;
    for (; n < capacity && objects.current(); objects.advance(), ++n) {
        const JointFields object(objects.current());
        JointPose &record = records[n];
        record.id = narrow(object.required(JointFields::Id)->toInt());
        double w[3];
        readPosition(object.required(JointFields::Pos), mapping, w);
        record.pos[0] = onAxis(w, mapping.tiltAxisNumber);
        record.pos[1] = onAxis(w, mapping.thirdAxisNumber);
        record.pos[2] = onAxis(w, mapping.panAxisNumber);
        readRotation(object.optional(JointFields::Rot), record.rot);
        const Node *length = object.optional(JointFields::Length);
        // absent means 0
        record.length = length ? finite(length->toFloat(), "Length is not finite.") : 0.0;
        record.cluster = cluster;
    }
    axes = mapping;
    return n;
}

void ObjectTrackingReader::readPosition(Node *list, const Axes &axes, double w[3])
{
    ListCursor cursor(list);
    for (int i = 0; i < P::vectorSize; ++i) {
        const float value = float(double(take(cursor)->toFloat()) * axes.factor);
        w[i] = finite(value, "Position is not finite.");
    }
}

ObjectTrackingReader::Axes ObjectTrackingReader::readOptions(Node *options, Axes axes)
{
    MapCursor cursor(options);
    int newPan = axes.pan;
    int newTilt = axes.tilt;
    if (cursor.find(P::Key::panAxis))
        cursor.expectOneOf(P::axisTexts, P::axisCount, &newPan);
    if (cursor.find(P::Key::tiltAxis))
        cursor.expectOneOf(P::axisTexts, P::axisCount, &newTilt);
    if (newPan != axes.pan || newTilt != axes.tilt)
        axes.setAxes(newPan, newTilt);
    if (cursor.find(P::Key::lengthExp)) {
        const std::int64_t value = cursor.value()->toInt();
        if (!P::isLengthExpInRange(value))
            throw Exception("Length exponent out of range.");
        if (value != axes.exp)
            axes.setLengthExp(int(value));
    }
    return axes;
}

void ObjectTrackingReader::Axes::setAxes(int panIndex, int tiltIndex)
{
    // One slot would take two coordinates and another none.
    if (!P::axesAreDistinct(panIndex, tiltIndex))
        throw Exception("Pan and tilt share an axis.");
    pan = panIndex;
    tilt = tiltIndex;
    panAxisNumber = P::axisNumber(pan);
    tiltAxisNumber = P::axisNumber(tilt);
    thirdAxisNumber = P::thirdAxisNumber(panAxisNumber, tiltAxisNumber);
}

void ObjectTrackingReader::Axes::setLengthExp(int value)
{
    // One step per unit, as the protocol's readers do (0.1 * 0.1 * 0.1 for
    // millimetres); the exponent is bounded, so this stays short.
    exp = value;
    factor = 1.0;
    for (int i = 0; i < std::abs(value); ++i)
        factor *= value > 0 ? 10.0 : 0.1;
}

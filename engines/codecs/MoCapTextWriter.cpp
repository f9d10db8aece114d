#include "MoCapTextWriter.h"

#include "MoCapTextReader.h"

#include <QString>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

void appendInt(QByteArray &out, std::int32_t value)
{
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    out.append(text, int(result.ptr - text));
}

// Six significant digits, as "%g" writes them, whatever the locale.
void appendReal(QByteArray &out, double value)
{
    char text[32];
    const auto result
            = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
    out.append(text, int(result.ptr - text));
}

bool isCode(uint c)
{
    return c == '=' || c == '@' || c == ':';
}

// A name as one token that the reader takes back: white space and control
// characters become '_', so does a leading record code; whole characters up
// to the reader's token length; '_' for an empty name.
QByteArray nameToken(const QByteArray &name)
{
    QByteArray token;
    for (const uint c : QString::fromUtf8(name).toUcs4()) {
        const bool replace = QChar::isSpace(c) || QChar::category(c) == QChar::Other_Control
                             || (token.isEmpty() && isCode(c));
        const QByteArray bytes = replace ? QByteArray("_") : QString::fromUcs4(&c, 1).toUtf8();
        if (token.size() + bytes.size() > MoCapTextReader::maxTokenLength)
            break;
        token += bytes;
    }
    return token.isEmpty() ? QByteArray("_") : token;
}

// Joint definitions the reader refuses are left out.
bool isWritable(const JointModel &joint)
{
    return joint.id >= 0 && joint.id < JointModel::cellCapacity
           && joint.parent >= JointModel::rootParent && joint.parent < JointModel::cellCapacity;
}

void appendHeader(QByteArray &out, std::int32_t frame, std::int32_t skeleton)
{
    out += "@ ";
    appendInt(out, frame);
    out += ' ';
    appendInt(out, skeleton);
    out += '\n';
}

} // namespace

std::uint64_t MoCapTextWriter::appendModel(QByteArray &out, const JointModel *joints, int count)
{
    std::uint64_t written = 0;
    for (int i = 0; i < count; ++i) {
        const JointModel &joint = joints[i];
        if (!isWritable(joint))
            continue;
        out += "= ";
        appendInt(out, joint.id);
        out += ' ';
        appendInt(out, joint.parent);
        out += ' ';
        out += nameToken(joint.name);
        out += '\n';
        written |= std::uint64_t(1) << joint.id;
    }
    return written;
}

// A header opens every frame, and another one each time the skeleton changes
// or a block is full: the reader takes at most 64 poses after a header.
void MoCapTextWriter::appendPoses(QByteArray &out, const JointPose *poses, int count,
                                  std::int32_t frame, std::uint64_t joints)
{
    int written = 0;
    int inBlock = 0;
    std::int32_t skeleton = JointPose::noCluster;
    for (int i = 0; i < count; ++i) {
        const JointPose &pose = poses[i];
        const double values[] = { pose.pos[0], pose.pos[1], pose.pos[2], pose.rot[0],
                                  pose.rot[1], pose.rot[2], pose.length };
        const bool finite = std::all_of(std::begin(values), std::end(values),
                                        [](double v) { return std::isfinite(v); });
        if (!finite || pose.id < 0 || pose.id >= JointModel::cellCapacity
            || !(joints >> pose.id & 1))
            continue; // the reader would refuse it
        if (written == 0 || pose.cluster != skeleton || inBlock == JointPose::cellCapacity) {
            appendHeader(out, frame, pose.cluster);
            skeleton = pose.cluster;
            inBlock = 0;
        }
        out += ": ";
        appendInt(out, pose.id);
        for (const double value : values) {
            out += ' ';
            appendReal(out, value);
        }
        out += '\n';
        ++written;
        ++inBlock;
    }
    if (written == 0)
        appendHeader(out, frame, 0); // an empty frame keeps its place
}

// Makes the shipped sample recording: a synthetic figure of 15 joints walking
// on the spot while it turns once around, recorded through the writer engine.
// Usage: mocap_sample OUTPUT.mc
#include "MoCapFixture.h"

#include "Engine.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <array>
#include <cmath>
#include <cstdio>

using namespace Media;

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int framesPerSecond = 5; // the reader's default rate
constexpr int frames = 8 * framesPerSecond; // one turn; a whole number of strides
constexpr double strideSeconds = 2;

struct Joint
{
    const char *name;
    int parent;
};

const std::array<Joint, 15> skeleton = { {
        { "hips", -1 },
        { "spine", 0 },
        { "head", 1 },
        { "left_upper_arm", 1 },
        { "left_forearm", 3 },
        { "left_hand", 4 },
        { "right_upper_arm", 1 },
        { "right_forearm", 6 },
        { "right_hand", 7 },
        { "left_thigh", 0 },
        { "left_shin", 9 },
        { "left_foot", 10 },
        { "right_thigh", 0 },
        { "right_shin", 12 },
        { "right_foot", 13 },
} };

struct Vec
{
    double x, y, z;
};

Vec operator+(Vec a, Vec b)
{
    return { a.x + b.x, a.y + b.y, a.z + b.z };
}

// A limb of `length` swung forward by `angle` (radians) from hanging down.
Vec limb(double length, double angle)
{
    return { 0, length * std::sin(angle), -length * std::cos(angle) };
}

// Joint positions in metres, z up, for the figure facing +y before it turns.
std::array<Vec, 15> bodyAt(double seconds)
{
    const double phase = 2 * pi * seconds / strideSeconds;
    const double swing = std::sin(phase);
    std::array<Vec, 15> p;
    p[0] = { 0, 0, 0.95 + 0.02 * std::cos(2 * phase) };
    p[1] = p[0] + Vec{ 0, 0, 0.30 };
    p[2] = p[1] + Vec{ 0, 0, 0.42 };
    for (int side = 0; side < 2; ++side) {
        const double sign = side == 0 ? -1 : 1; // left is -x
        const double arm = 0.45 * swing * (side == 0 ? 1 : -1);
        const int a = 3 + 3 * side;
        p[a] = p[1] + Vec{ 0.18 * sign, 0, 0.24 };
        p[a + 1] = p[a] + limb(0.28, arm);
        p[a + 2] = p[a + 1] + limb(0.26, arm + 0.35);
        const double leg = -0.4 * swing * (side == 0 ? 1 : -1);
        const double bend = 0.3 * (1 - std::cos(phase + side * pi)) / 2;
        const int l = 9 + 3 * side;
        p[l] = p[0] + Vec{ 0.1 * sign, 0, -0.05 };
        p[l + 1] = p[l] + limb(0.45, leg);
        p[l + 2] = p[l + 1] + limb(0.43, leg - bend);
    }
    return p;
}

// To the micrometre, so that rounding noise like 1e-17 stays out of the file.
double micrometres(double metres)
{
    return std::round(metres * 1e6) / 1e6 + 0.0;
}

double distance(Vec a, Vec b)
{
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y)
                     + (a.z - b.z) * (a.z - b.z));
}

QVector<JointPose> posesAt(int frame)
{
    const double seconds = double(frame) / framesPerSecond;
    const double turn = 2 * pi * frame / frames;
    const std::array<Vec, 15> body = bodyAt(seconds);
    QVector<JointPose> poses;
    for (int i = 0; i < int(skeleton.size()); ++i) {
        const Vec v = body[i];
        JointPose pose;
        pose.cluster = 0;
        pose.id = i;
        pose.pos[0] = micrometres(v.x * std::cos(turn) - v.y * std::sin(turn));
        pose.pos[1] = micrometres(v.x * std::sin(turn) + v.y * std::cos(turn));
        pose.pos[2] = micrometres(v.z);
        pose.rot[2] = turn * 180 / pi; // heading in degrees
        pose.length
                = skeleton[i].parent < 0 ? 0 : micrometres(distance(v, body[skeleton[i].parent]));
        poses.append(pose);
    }
    return poses;
}

QVector<JointModel> model()
{
    QVector<JointModel> joints;
    for (int i = 0; i < int(skeleton.size()); ++i) {
        JointModel joint;
        joint.id = i;
        joint.parent = skeleton[i].parent;
        joint.name = skeleton[i].name;
        joints.append(joint);
    }
    return joints;
}

// Records the figure into `folder`; the name of the file written, or empty.
QString record(const QString &folder)
{
    Flow::GraphFixture graph;
    QString written;
    {
        MoCapWriterFixture rig(&graph);
        rig.reportFailures = false;
        rig.request(QStringLiteral("fileBase"), folder + QStringLiteral("/sample-"));
        rig.request(QStringLiteral("record"), true);
        bool sent = rig.sendModel(model());
        for (int frame = 0; frame < frames; ++frame)
            sent = sent && rig.sendPoses(frame + 1, posesAt(frame));
        rig.request(QStringLiteral("record"), false);
        if (sent && rig.writer->status == EngineOn)
            written = folder + QStringLiteral("/sample-001.mc");
    }
    return graph.tearDown() ? written : QString();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: mocap_sample OUTPUT.mc\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir folder;
    const QString written = folder.isValid() ? record(folder.path()) : QString();
    if (written.isEmpty()) {
        std::fprintf(stderr, "mocap_sample: the writer did not record the figure\n");
        return 1;
    }
    QFile::remove(output);
    if (!QFile::copy(written, output)) {
        std::fprintf(stderr, "mocap_sample: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%d frames of %d joints in %s\n", frames, int(skeleton.size()), argv[1]);
    return 0;
}

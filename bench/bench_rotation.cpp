// The rotation record side by side with Eigen on the operations the engines
// use per joint and per frame; prints the time ratio of each pair.
#include "RatioReporter.h"
#include "Rotation.h"

#include <Eigen/Geometry>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

using Eigen::Matrix3d;
using Eigen::Quaterniond;
using Eigen::Vector3d;

namespace {

// Enough inputs that nothing folds into a constant, few enough for the first-level cache.
constexpr int count = 64;

// The same 64 rotations in every form each side needs, built once.
struct Inputs
{
    std::vector<Rotation> records; // every form valid
    std::vector<std::array<double, 6>> pairs; // Euler pairs of the same rotations
    std::vector<Matrix3d> matrices;
    std::vector<Quaterniond> quaternions;
    std::vector<std::array<double, 3>> vectors;
};

const Inputs &inputs()
{
    // Built on first call, outside any timed loop, since every benchmark calls inputs() before its
    // loop; the seed fixes the data.
    static const Inputs data = [] {
        Inputs in;
        std::mt19937_64 random(42);
        std::uniform_real_distribution<double> angle(-3.14159, 3.14159), coordinate(-5, 5);
        for (int i = 0; i < count; ++i) {
            Rotation r;
            std::array<double, 6> p;
            for (int k = 0; k < 3; ++k) {
                const double a = angle(random);
                // Each angle is stored as its cosine and sine, for Z, X and Y in that order, as
                // eulerToMatrixEigen reads them.
                p[2 * k] = std::cos(a);
                p[2 * k + 1] = std::sin(a);
                r.euler[2 * k] = p[2 * k];
                r.euler[2 * k + 1] = p[2 * k + 1];
            }
            // Euler alone is marked valid, then each other form is derived from it, so every form
            // describes the same rotation.
            r.flags = Rotation::EulerValid;
            r.updateMatrix();
            r.updateQuaternion();
            r.updateGibbs();
            r.updateAxisAngle();
            in.records.push_back(r);
            in.pairs.push_back(p);
            Matrix3d m;
            for (int row = 0; row < 3; ++row) {
                // The record's matrix is read row-major.
                for (int col = 0; col < 3; ++col)
                    m(row, col) = r.matrix[3 * row + col];
            }
            in.matrices.push_back(m);
            // Eigen's four-scalar constructor takes w first, so quaternion[0] goes in as w.
            in.quaternions.emplace_back(r.quaternion[0], r.quaternion[1], r.quaternion[2],
                                        r.quaternion[3]);
            in.vectors.push_back({ coordinate(random), coordinate(random), coordinate(random) });
        }
        return in;
    }();
    return data;
}

// Runs body(i) for every input per iteration; times are per input.
template<typename Body>
void overInputs(benchmark::State &state, Body body)
{
    for (auto _ : state) {
        for (int i = 0; i < count; ++i)
            body(i);
    }
    // Items per second thus count inputs, not loop passes: one pass is 64 inputs.
    state.SetItemsProcessed(state.iterations() * count);
}

void eulerToMatrixRotation(benchmark::State &state)
{
    // A copy, so resetting flags leaves the shared inputs untouched.
    std::vector<Rotation> records = inputs().records;
    overInputs(state, [&](int i) {
        Rotation &r = records[i];
        // Euler is left as the only valid form before each call, so every call starts from the
        // same state.
        r.flags = Rotation::EulerValid;
        r.updateMatrix();
        benchmark::DoNotOptimize(r.matrix);
    });
}

void eulerToMatrixEigen(benchmark::State &state)
{
    const auto &pairs = inputs().pairs;
    overInputs(state, [&](int i) {
        const auto &p = pairs[i];
        Matrix3d rz, rx, ry;
        // Rz has rows [c −s 0; s c 0; 0 0 1], Rx and Ry are built likewise, and they are
        // multiplied Z·X·Y.
        rz << p[0], -p[1], 0, p[1], p[0], 0, 0, 0, 1;
        rx << 1, 0, 0, 0, p[2], -p[3], 0, p[3], p[2];
        ry << p[4], 0, p[5], 0, 1, 0, -p[5], 0, p[4];
        Matrix3d m = rz * rx * ry;
        benchmark::DoNotOptimize(m);
    });
}

void matrixToQuaternionRotation(benchmark::State &state)
{
    std::vector<Rotation> records = inputs().records;
    overInputs(state, [&](int i) {
        Rotation &r = records[i];
        r.flags = Rotation::MatrixValid;
        r.updateQuaternion();
        benchmark::DoNotOptimize(r.quaternion);
    });
}

void matrixToQuaternionEigen(benchmark::State &state)
{
    const auto &matrices = inputs().matrices;
    overInputs(state, [&](int i) {
        Quaterniond q(matrices[i]);
        benchmark::DoNotOptimize(q);
    });
}

void quaternionProductRotation(benchmark::State &state)
{
    std::vector<Rotation> records = inputs().records;
    // Flags are set once, outside the timed loop.
    for (Rotation &r : records)
        r.flags = Rotation::QuaternionValid;
    overInputs(state, [&](int i) {
        // Pairs each input with the next one, wrapping from 63 to 0.
        const Rotation ab = Rotation::product(records[i], records[(i + 1) % count]);
        benchmark::DoNotOptimize(ab.quaternion);
    });
}

void quaternionProductEigen(benchmark::State &state)
{
    const auto &q = inputs().quaternions;
    overInputs(state, [&](int i) {
        Quaterniond ab = q[i] * q[(i + 1) % count];
        benchmark::DoNotOptimize(ab);
    });
}

// One rotation turns every vector, as a pose's joints are turned by one
// camera or one transform; the rotation is a local, as in an engine's loop.
template<Rotation::Form form>
void rotateRotation(benchmark::State &state)
{
    // form chooses which cached form rotate may use, MatrixValid or QuaternionValid, as main
    // instantiates it.
    Rotation r = inputs().records[0];
    r.flags = form;
    const auto &v = inputs().vectors;
    overInputs(state, [&](int i) {
        Rotation::Vector3 turned = r.rotate(v[i].data());
        benchmark::DoNotOptimize(turned);
    });
}

template<typename EigenRotation>
void rotateEigen(benchmark::State &state)
{
    EigenRotation rotation;
    // if constexpr picks the assignment that fits the type, so each instantiation compiles only
    // one of them.
    if constexpr (std::is_same_v<EigenRotation, Matrix3d>)
        rotation = inputs().matrices[0];
    else
        rotation = inputs().quaternions[0];
    const auto &v = inputs().vectors;
    overInputs(state, [&](int i) {
        Vector3d turned = rotation * Vector3d(v[i][0], v[i][1], v[i][2]);
        benchmark::DoNotOptimize(turned);
    });
}

} // namespace

int main(int argc, char **argv)
{
    // Each pair's name gains /Rotation and /Eigen for its two benchmarks, and the ratio is looked
    // up under the same names.
    const struct
    {
        const char *name;
        void (*ours)(benchmark::State &);
        void (*eigen)(benchmark::State &);
    } pairs[] = {
        { "Euler pairs to matrix", eulerToMatrixRotation, eulerToMatrixEigen },
        { "matrix to quaternion", matrixToQuaternionRotation, matrixToQuaternionEigen },
        { "quaternion product", quaternionProductRotation, quaternionProductEigen },
        { "rotate by cached matrix", rotateRotation<Rotation::MatrixValid>, rotateEigen<Matrix3d> },
        { "rotate by quaternion", rotateRotation<Rotation::QuaternionValid>,
          rotateEigen<Quaterniond> },
    };
    // Registered before Initialize, so benchmark filters given on the command line still apply.
    for (const auto &p : pairs) {
        benchmark::RegisterBenchmark((std::string(p.name) + "/Rotation").c_str(), p.ours);
        benchmark::RegisterBenchmark((std::string(p.name) + "/Eigen").c_str(), p.eigen);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRotation / Eigen time ratios (below 1: the record is faster)\n");
    for (const auto &p : pairs) {
        const std::string name(p.name);
        const double ratio = reporter.ratio(name + "/Rotation", name + "/Eigen");
        // Pairs without a positive ratio are left out of the table.
        if (ratio > 0)
            std::printf("  %-28s %.3f\n", p.name, ratio);
    }
    benchmark::Shutdown();
    return 0;
}

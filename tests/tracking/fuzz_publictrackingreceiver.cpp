// Camera-parameter receiver fuzz target. The input is one cell's bytes (at
// most 1500, held in a block of exactly that size so that a read past it is
// caught): either a whole datagram with its tag and kind, or, when it does
// not start with the tag, the text of a "PA" and of a "CA". Every input is
// accepted or refused; an accepted record holds only finite numbers and is
// marked valid, and a refused one changes neither the record nor the
// constants.
#include "CameraParameters.h"
#include "Company.h"
#include "Factory.h"
#include "PublicTrackingReceiverEngine.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace Media;

namespace {

void require(bool condition, const char *what)
{
    if (!condition) {
        std::fprintf(stderr, "fuzz_publictrackingreceiver: %s\n", what);
        std::abort();
    }
}

PublicTrackingReceiverEngine &engine()
{
    static int argc = 1;
    static char name[] = "fuzz_publictrackingreceiver";
    static char *argv[] = { name, nullptr };
    static QCoreApplication application(argc, argv);
    static const Ptr<Company> company(new Company);
    static const Ptr<Factory> factory(new Factory(QStringLiteral("main"), company, false));
    static const Ptr<PublicTrackingReceiverEngine> receiver(
            new PublicTrackingReceiverEngine(QStringLiteral("publicReceiver"), factory));
    return *receiver;
}

bool allFinite(const CameraParameters &r)
{
    const double values[] = { r.hFoV,
                              r.vFoV,
                              r.focalLength,
                              r.shiftX,
                              r.shiftY,
                              r.k1,
                              r.k2,
                              r.k3,
                              r.position[0],
                              r.position[1],
                              r.position[2],
                              r.pan,
                              r.tilt,
                              r.roll,
                              r.principalPointX,
                              r.pixelsPerMmX,
                              r.pixelsPerMmY,
                              r.projectionTranslation[0],
                              r.projectionTranslation[1],
                              r.projectionTranslation[2] };
    for (double value : values) {
        if (!std::isfinite(value))
            return false;
    }
    return true;
}

struct Constants
{
    double values[8];
    explicit Constants(const PublicTrackingReceiverEngine &e)
        : values{ e.imageWidth,     e.imageHeight,     e.chipWidth,     e.chipHeight,
                  e.halfImageWidth, e.halfImageHeight, e.halfChipWidth, e.halfChipHeight }
    { }
    bool operator==(const Constants &other) const
    {
        return std::memcmp(values, other.values, sizeof values) == 0;
    }
};

void parseText(PublicTrackingReceiverEngine &receiver, const char *text)
{
    CameraParameters record;
    record.focalLength = -7; // a mark that no accepted datagram leaves
    int counter = 12345;
    if (receiver.parseParameters(text, record, &counter)) {
        require(allFinite(record), "an accepted record holds a non-finite number");
        require(record.valid == 1, "an accepted record is not marked valid");
    } else {
        require(record.focalLength == -7 && record.valid == 0 && counter == 12345,
                "a refused datagram changed the record");
    }
    const Constants before(receiver);
    if (receiver.parseConstants(text)) {
        require(receiver.imageWidth > 0 && receiver.imageHeight > 0 && receiver.chipWidth > 0
                        && receiver.chipHeight > 0 && std::isfinite(receiver.chipWidth)
                        && std::isfinite(receiver.chipHeight),
                "accepted constants are not positive and finite");
    } else {
        require(Constants(receiver) == before, "refused constants changed the engine");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr int capacity = PublicTrackingReceiverEngine::datagramCapacity;
    if (size > size_t(capacity))
        return 0;
    PublicTrackingReceiverEngine &receiver = engine();
    std::vector<char> cell(data, data + size);
    std::vector<char> text(capacity + 1);
    const char kind = PublicTrackingReceiverEngine::readFrame(cell.data(), int(size), capacity,
                                                              text.data());
    if (kind == 0) {
        // Not framed: the bytes as a text, terminated behind them.
        std::vector<char> raw(data, data + size);
        raw.push_back('\0');
        parseText(receiver, raw.data());
        return 0;
    }
    require(std::memchr(text.data(), '\0', text.size()) != nullptr, "text not terminated");
    parseText(receiver, text.data());
    return 0;
}

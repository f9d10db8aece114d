// Camera-parameter receiver fuzz target. The input is the bytes of one of
// the UDP receiver's cells (at most its capacity, held in a block of exactly
// the input's size so that a read past it is caught): either a whole datagram
// with its tag and kind, or, when it does not start with the tag, the text of
// a "PA" and of a "CA". Every input is accepted or refused; an accepted record
// holds only finite numbers and is marked valid, a refused one changes
// neither the record nor the constants, and accepted constants still let a
// plain record through with finite numbers.
#include "CameraParameters.h"
#include "Company.h"
#include "Factory.h"
#include "PublicTrackingReceiverEngine.h"
#include "UDP_ReceiverEngine.h"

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

// True when the text was accepted.
bool parseRecord(PublicTrackingReceiverEngine &receiver, const char *text)
{
    CameraParameters record;
    record.focalLength = -7; // a mark that no accepted datagram leaves
    int counter = 12345;
    if (receiver.parseParameters(text, record, &counter)) {
        require(allFinite(record), "an accepted record holds a non-finite number");
        require(record.valid == 1, "an accepted record is not marked valid");
        return true;
    }
    require(record.focalLength == -7 && record.valid == 0 && counter == 12345,
            "a refused datagram changed the record");
    return false;
}

void parseText(PublicTrackingReceiverEngine &receiver, const char *text)
{
    parseRecord(receiver, text);
    const Constants before(receiver);
    if (receiver.parseConstants(text)) {
        require(receiver.imageWidth > 0 && receiver.imageHeight > 0 && receiver.chipWidth > 0
                        && receiver.chipHeight > 0 && std::isfinite(receiver.chipWidth)
                        && std::isfinite(receiver.chipHeight),
                "accepted constants are not positive and finite");
        require(parseRecord(receiver, "1 1 2 3 10 -5 0 10 0 0 0 0 0 0 7"),
                "accepted constants refuse a plain record");
    } else {
        require(Constants(receiver) == before, "refused constants changed the engine");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr int capacity = UDP_ReceiverEngine::cellCapacity;
    if (size > size_t(capacity))
        return 0;
    PublicTrackingReceiverEngine &receiver = engine();
    std::vector<char> cell(data, data + size);
    std::vector<char> text;
    const char kind
            = PublicTrackingReceiverEngine::readFrame(cell.data(), int(size), capacity, text);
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

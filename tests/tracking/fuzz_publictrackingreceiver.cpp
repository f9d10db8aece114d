// Camera-parameter text reading fuzz target. The input is the bytes of one of
// the UDP receiver's cells (at most its capacity, held in a block of exactly
// the input's size so that a read past it is caught): either a whole datagram
// with its tag and kind, or, when it does not start with the tag, the text of
// a "PA" and of a "CA". Every input is accepted or refused; an accepted record
// holds only finite numbers and is marked valid, a refused one changes
// neither the record nor the constants, and accepted constants still let a
// plain record through with finite numbers.
#include "CameraParameters.h"
#include "Kpz01Reader.h"
#include "UDP_ReceiverEngine.h"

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

// One reading for every input: a receiver keeps its constants from datagram
// to datagram.
Kpz01Reader &reader()
{
    static Kpz01Reader text;
    return text;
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
    explicit Constants(const Kpz01Reader &e)
        : values{ e.imageWidth,     e.imageHeight,     e.chipWidth,     e.chipHeight,
                  e.halfImageWidth, e.halfImageHeight, e.halfChipWidth, e.halfChipHeight }
    { }
    bool operator==(const Constants &other) const
    {
        return std::memcmp(values, other.values, sizeof values) == 0;
    }
};

// True when the text was accepted.
bool parseRecord(Kpz01Reader &reading, const char *text)
{
    CameraParameters record;
    record.focalLength = -7; // a mark that no accepted datagram leaves
    int counter = 12345;
    if (reading.parseParameters(text, record, &counter)) {
        require(allFinite(record), "an accepted record holds a non-finite number");
        require(record.valid == 1, "an accepted record is not marked valid");
        return true;
    }
    require(record.focalLength == -7 && record.valid == 0 && counter == 12345,
            "a refused datagram changed the record");
    return false;
}

void parseText(Kpz01Reader &reading, const char *text)
{
    parseRecord(reading, text);
    const Constants before(reading);
    if (reading.parseConstants(text)) {
        require(reading.imageWidth > 0 && reading.imageHeight > 0 && reading.chipWidth > 0
                        && reading.chipHeight > 0 && std::isfinite(reading.chipWidth)
                        && std::isfinite(reading.chipHeight),
                "accepted constants are not positive and finite");
        require(parseRecord(reading, "1 1 2 3 10 -5 0 10 0 0 0 0 0 0 7"),
                "accepted constants refuse a plain record");
    } else {
        require(Constants(reading) == before, "refused constants changed the reader");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    constexpr int capacity = UDP_ReceiverEngine::cellCapacity;
    if (size > size_t(capacity))
        return 0;
    Kpz01Reader &reading = reader();
    std::vector<char> cell(data, data + size);
    std::vector<char> text;
    const char kind = Kpz01Reader::readFrame(cell.data(), int(size), capacity, text);
    if (kind == 0) {
        // Not framed: the bytes as a text, terminated behind them.
        std::vector<char> raw(data, data + size);
        raw.push_back('\0');
        parseText(reading, raw.data());
        return 0;
    }
    require(std::memchr(text.data(), '\0', text.size()) != nullptr, "text not terminated");
    parseText(reading, text.data());
    return 0;
}

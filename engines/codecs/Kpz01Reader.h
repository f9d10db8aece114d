#pragma once

#include <vector>

struct CameraParameters;

// Reads the datagrams of the "KPZ01" camera-parameter text protocol
// (Kpz01Protocol.h), converting each field whole, with range checks. Keeps
// the constants of the last valid "CA" for the "PA" records read after it.
// A plain value, used in one thread at a time (that of its engine).
class Kpz01Reader
{
public:
    // The kind ('P' or 'C') of the datagram in a cell's bytes, its whole text
    // copied to `text` and terminated; 0 for anything that is no datagram of
    // the protocol. A cell filled without the final zero byte gives an empty
    // text: it may hold a cut datagram.
    static char readFrame(const char *bytes, int size, int capacity, std::vector<char> &text);
    // Passes n fields (runs of non-blanks) from position; true when n were
    // there before the zero byte.
    static bool skipTextFields(const char *&position, int n);

    // Text behind the kind, up to its zero byte. On failure the record and
    // the constants are left as they were.
    bool parseParameters(const char *text, CameraParameters &record, int *counter) const;
    bool parseConstants(const char *text);

    // The constants until a "CA" sets them: the image in pixels, the chip in
    // mm, and their halves.
    double imageWidth = 1920, imageHeight = 1080;
    double chipWidth = 9.6, chipHeight = 5.4;
    double halfImageWidth = 960, halfImageHeight = 540;
    double halfChipWidth = 4.8, halfChipHeight = 2.7;
};

#pragma once

#include <vector>

struct CameraParameters;

// The "KPZ01" camera-parameter text protocol. A datagram is the tag "KPZ01"
// and a zero byte, a kind of two letters and an ASCII text ending in a zero
// byte: "PA" carries the pose, lens and counter of one camera at one frame,
// "CA" the image and chip sizes. Numbers are written and read in the C locale
// whatever the process locale is; reading converts each field whole, with
// range checks.
//
// Writing needs nothing but its arguments. Reading keeps the constants of the
// last valid "CA" for the "PA" records read after it. A plain value, used in
// one thread at a time (that of its engine).
class Kpz01Text
{
public:
    // The bits of the flags of a "PA" datagram.
    enum Flag {
        EulerFlag = 0x1,
        StudioToCameraFlag = 0x2,
        CameraYUpFlag = 0x4,
        StudioYUpFlag = 0x8,
        FieldOfViewFlag = 0x10,
        VerticalFoVFlag = 0x20,
        IgnoreBlankFlag = 0x80,
        KeepAspectFlag = 0x100,
        ShiftInPixelsFlag = 0x200
    };

    // How a "PA" is written besides its record: the flags and the factors
    // on the centre shift and the field of view.
    struct WriteOptions
    {
        int flags = 0;
        double scaleShiftX = 1;
        double scaleShiftY = 1;
        double fakeFoV = 1;
    };

    // Each writes one datagram into buffer and returns its length, the final
    // zero byte included; 0 when it cannot be written (it does not fit, or
    // for "CA" an image size that is no int).
    static int writeParameters(const CameraParameters &record, const WriteOptions &options,
                               char *buffer, int size, int counter);
    static int writeConstants(const CameraParameters &record, char *buffer, int size);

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

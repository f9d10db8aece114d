#pragma once

struct CameraParameters;

// Writes the datagrams of the "KPZ01" camera-parameter text protocol
// (Kpz01Protocol.h). Writing needs nothing but its arguments; any thread.
class Kpz01Writer
{
public:
    // How a "PA" is written besides its record: the flags (Kpz01::Flag) and
    // the factors on the centre shift and the field of view.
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
};

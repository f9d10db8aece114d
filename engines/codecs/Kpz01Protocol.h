#pragma once

// Names and numbers of the "KPZ01" camera-parameter text protocol, shared by
// its writer and its reader. A datagram is the tag "KPZ01" and a zero byte, a
// kind of two letters and an ASCII text ending in a zero byte: "PA" carries
// the pose, lens and counter of one camera at one frame, "CA" the image and
// chip sizes. Numbers are written and read in the C locale whatever the
// process locale is.
namespace Kpz01 {

constexpr char tag[6] = { 'K', 'P', 'Z', '0', '1', '\0' };
// The tag and the kind.
constexpr int headerSize = 8;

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

} // namespace Kpz01

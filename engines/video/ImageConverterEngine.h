#pragma once

#include "Engine.h"
#include "FrameLayout.h"
#include "MemberPtr.h"
#include "YuvPacker.h"

#include <optional>

namespace Media {

class EnumKnob;

// Converts video frames from "RGB", "BGR", "RGBX", "BGRX" or "Y" into "YUYV"
// or "UYVY", or copies them when input and output formats are the same. The
// newest frame is converted, older ones go back to their source at once.
//
// Lives in its factory's thread. Whether frames can be converted is decided
// when the inlet is linked, its layout is read again or the output format
// changes, never per frame: frames that cannot be converted go back untouched
// and the output cells stay free. Cells are sized from accepted layouts only.
class ImageConverterEngine : public Engine
{
    Q_OBJECT
public:
    ImageConverterEngine(const QString &name, ResourcePtr factory);
    ~ImageConverterEngine() override;

public slots:
    // Both do nothing once the engine is removed; the first also while the
    // inlet is unlinked, with no layout upstream to read.
    void onInputFormatChanged();
    void onOutputFormatRequested(int index);
    void toggleDumpTime();

protected:
    void toBeLinked(Valve *valve) override;
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;

private:
    enum class Plan { Refuse, Copy, Pack };

    bool inputAccepted() const;
    void applyOutputFormat(int index);
    void decide();
    void refuse(const QString &why);
    void convertNewest(Valve *inlet, Valve *outlet);
    bool fits(const Cell *input, const Cell *output) const;
    void convertFrame(const unsigned char *source, unsigned char *destination) const;
    void copyFrame(const unsigned char *source, unsigned char *destination) const;

    MemberPtr<Valve> in;
    MemberPtr<Valve> out;
    MemberPtr<EnumKnob> outputFormat;
    FrameLayout input;
    int inputFormat = -1; // position in the format list; -1 for none
    int outputBytesPerPixel = 3;
    int outputBytesPerLine = 0; // always that of the outlet's "bytesPerLine"
    int outputSize = 0;
    bool copyRequested = false; // "Copy" stays chosen across relinks
    bool dumpTime;
    Plan plan = Plan::Refuse;
    std::optional<YuvPacker> packer; // set with Plan::Pack
    bool frameMisfitReported = false;
};

} // namespace Media

MEDIA_DECLARE_PTR(ImageConverterEngine)

/*
 * Converts the newest frame on the inlet into a free outlet cell, either by copying it line by
 * line or by having YuvPacker pack it into YUYV or UYVY, and returns every input frame to its
 * source. Linking the inlet, or an upstream change, reads the input layout. applyOutputFormat then
 * derives the output bytes per pixel, bytes per line and size, publishes them on the outlet, and
 * calls decide to pick the plan: Copy, Pack or Refuse. Output cells are made at outputSize, so the
 * format chosen before the outlet is linked fixes their size.
 */
#include "ImageConverterEngine.h"

#include "AbstractTimer.h"
#include "Cell.h"
#include "DebugSwitch.h"
#include "EnumKnob.h"
#include "Inlet.h"
#include "Outlet.h"
#include "PixelFormat.h"
#include "RecordCells.h"
#include "Valve.h"
#include "YuvPacker.h"

#include <QDebug>

#include <cstring>

MEDIA_REGISTER_PTR(ImageConverterEngine)

namespace Media {

namespace {

const DebugSwitch debugConverter("DEBUG_CONVERTER");

bool isPackedYuv(int format)
{
    return format == PixelFormat::YUYV || format == PixelFormat::UYVY;
}

QString formatName(int index)
{
    // An index of -1, or any index outside the list, gives an empty name.
    return index >= 0 && index < PixelFormat::Count ? PixelFormat::names().at(index) : QString();
}

} // namespace

ImageConverterEngine::ImageConverterEngine(const QString &name, ResourcePtr factory)
    : Engine(name, factory)
    , in(new Inlet(QStringLiteral("in")))
    , out(new Outlet(QStringLiteral("out")))
    , outputFormat(new EnumKnob(QStringLiteral("outputFormat"), 0, PixelFormat::names()))
    , dumpTime(debugConverter.isOn())
{
    outputFormat->setPersistent(false);
    connect(outputFormat.data(), &EnumKnob::valueRequested, this,
            &ImageConverterEngine::onOutputFormatRequested);
    announce();
}

ImageConverterEngine::~ImageConverterEngine() = default;

// Also the re-read of an upstream change: checked, planned and published on
// the outlet exactly as when the inlet is linked.
void ImageConverterEngine::onInputFormatChanged()
{
    if (isRemoved || !in->partner)
        return; // nothing upstream to read
    in->properties = in->partner->properties;
    input = FrameLayout::fromProperties(in->properties);
    inputFormat = PixelFormat::indexOf(input.format);
    out->properties = in->properties;
    // copyRequested keeps a Copy request as Copy for whatever format arrives later, since
    // applyOutputFormat sets the knob to the resolved input format.
    applyOutputFormat(copyRequested ? int(PixelFormat::Copy) : outputFormat->value());
}

void ImageConverterEngine::onOutputFormatRequested(int index)
{
    if (isRemoved)
        return; // its valves and knob are gone
    // Cells already made for a linked outlet hold frames of one size.
    const int wanted
            = index == PixelFormat::Copy ? input.bytesPerPixel : PixelFormat::bytesPerPixel(index);
    const bool outsideList = index < 0 || index >= PixelFormat::Count;
    // An index outside the list, or a different pixel size once the outlet is linked, leaves the
    // format and plan as they were; emitAll announces the knob's unchanged value.
    if (outsideList || (out->partner && wanted != outputBytesPerPixel)) {
        outputFormat->emitAll();
        return;
    }
    copyRequested = index == PixelFormat::Copy;
    applyOutputFormat(index);
}

void ImageConverterEngine::toggleDumpTime()
{
    dumpTime = !dumpTime;
}

void ImageConverterEngine::applyOutputFormat(int index)
{
    // Copy resolves to the input's own index while linked. An input format outside the list gives
    // -1, which keeps the input's bytes per pixel and publishes its format name unchanged.
    if (index == PixelFormat::Copy && in->partner)
        index = inputFormat;
    if (index == PixelFormat::Copy || index == -1)
        outputBytesPerPixel = input.bytesPerPixel;
    else
        outputBytesPerPixel = PixelFormat::bytesPerPixel(index);
    // 640 pixels at 2 bytes give 1280 bytes per line; a line that would overflow int gives 0.
    const qint64 line = qint64(outputBytesPerPixel) * qMax(input.width, 0);
    outputBytesPerLine = line <= INT_MAX ? int(line) : 0;
    // Output cells are made of this size: a refused layout sets none.
    const qint64 size = inputAccepted() ? qint64(outputBytesPerLine) * input.height : 0;
    outputSize = size <= INT_MAX ? int(size) : 0;
    // An input format outside the list is copied under the knob's "Copy".
    outputFormat->setValue(qMax(index, 0));
    out->properties.insert(QStringLiteral("bytesPerPixel"), outputBytesPerPixel);
    out->properties.insert(QStringLiteral("bytesPerLine"), outputBytesPerLine);
    out->properties.insert(QStringLiteral("size"), outputSize);
    out->properties.insert(QStringLiteral("format"),
                           index == -1 ? input.format : formatName(index));
    decide();
}

void ImageConverterEngine::decide()
{
    // Re-armed so that each new plan may report one misfit frame.
    frameMisfitReported = false;
    // The knob at Copy means the input's own format, so that case always plans a plain copy.
    const int target
            = outputFormat->value() == PixelFormat::Copy ? inputFormat : outputFormat->value();
    const QString layoutProblem = input.problem();
    if (!in->partner) {
        plan = Plan::Refuse;
        return;
    }
    if (!layoutProblem.isEmpty()) {
        plan = Plan::Refuse;
        refuse(QStringLiteral("Input frames refused: ") + layoutProblem);
        return;
    }
    // Same format on both sides: a plain copy with the input's bytes per pixel.
    if (inputFormat == target) {
        plan = Plan::Copy;
    } else if (!isPackedYuv(target)) {
        qWarning() << "unsupported output image format:" << formatName(target);
        plan = Plan::Refuse;
    } else if (YuvPacker::supports(inputFormat, target)) {
        plan = Plan::Pack;
        // The packer is rebuilt for each new pair of formats.
        packer.emplace(inputFormat, target);
    } else {
        qWarning() << "unsupported input image format:" << formatName(inputFormat);
        plan = Plan::Refuse;
    }
    // Reached by every linked case with a valid layout, including the two unsupported formats,
    // which only log a warning while frames are refused.
    endAlarm();
}

void ImageConverterEngine::refuse(const QString &why)
{
    setEngineStatus(EngineWarning, why);
}

bool ImageConverterEngine::inputAccepted() const
{
    return input.problem().isEmpty();
}

void ImageConverterEngine::toBeLinked(Valve *valve)
{
    if (valve == in.data())
        onInputFormatChanged();
}

void ImageConverterEngine::createCells(Valve *valve, int count)
{
    // A refused layout makes inlet cells of 0 bytes.
    const int inputBytes = inputAccepted() ? input.size : 0;
    const int bytes = valve == out.data() ? outputSize : inputBytes;
    RecordCells::create<unsigned char>(valve, count, bytes); // zeroed: odd widths skip bytes
}

void ImageConverterEngine::cellReceived(Valve *)
{
    if (!in->partner)
        return;
    ResourcePtr frame;
    // Without a consumer, every frame goes straight back.
    if (!out->partner) {
        while (in->cells.count() > 0) {
            frame = in->takeCell();
            in->send(frame); // back to the source
        }
        return;
    }
    // Keeps only the newest frame queued; older ones return at once, so output lags the input by
    // at most one frame.
    while (in->cells.count() > 1) {
        frame = in->takeCell();
        in->send(frame); // dropped: a newer frame waits
        qDebug() << "Image converter dropped frame" << in->cells.count() << out->cells.count();
    }
    // A Refuse plan needs no output cell, since the frame goes back untouched. Otherwise the frame
    // stays queued until a later call finds a free output cell.
    if (in->cells.count() == 1 && (plan == Plan::Refuse || out->freeCell()))
        convertNewest(in.data(), out.data());
}

bool ImageConverterEngine::fits(const Cell *source, const Cell *destination) const
{
    FrameLayout produced = input;
    produced.bytesPerPixel = outputBytesPerPixel;
    produced.bytesPerLine = outputBytesPerLine;
    // The source is checked against the input layout; the destination is checked with the same
    // lines but the output's strides.
    return input.covers(source) && produced.covers(destination);
}

// One queued input frame: converted into a free output cell, or sent back
// untouched when frames cannot be converted.
void ImageConverterEngine::convertNewest(Valve *inlet, Valve *outlet)
{
    ResourcePtr frame = inlet->takeCell();
    if (plan == Plan::Refuse) {
        inlet->send(frame); // back untouched
        return;
    }
    Cell *source = Valve::cellOf(frame);
    Cell *destination = outlet->freeCell();
    if (!fits(source, destination)) {
        if (!frameMisfitReported)
            qWarning() << "Image converter: a frame or output cell is smaller than its layout";
        frameMisfitReported = true;
        // The taken cell goes to the back of the queue, so the next attempt may pick another free
        // cell.
        outlet->cells.push(outlet->takeCell()); // stays free, behind the others
        inlet->send(frame); // back untouched
        return;
    }
    const qint64 t0 = dumpTime ? timer->now() : 0;
    convertFrame(static_cast<const unsigned char *>(source->data),
                 static_cast<unsigned char *>(destination->data));
    if (dumpTime) {
        const qint64 t1 = timer->now();
        // Microseconds per tick: tick differences times this give microseconds.
        const double us = timer->toMicroseconds(1);
        qDebug() << "img convert  took" << qRound64((t1 - t0) * us) << "us - cell was "
                 << qRound64((t0 - source->timestamp) * us) << "us old";
    }
    destination->copyStamps(*source);
    destination->properties = source->properties;
    // Capped so that a cell made smaller than outputSize never claims bytes beyond its capacity.
    destination->size = qMin(outputSize, destination->capacity);
    // The input goes back before the output is sent, so the source gets its frame back even if
    // downstream is slow.
    inlet->send(frame); // back to the source
    outlet->send(outlet->takeCell()); // on downstream
}

void ImageConverterEngine::convertFrame(const unsigned char *source,
                                        unsigned char *destination) const
{
    switch (plan) {
    case Plan::Copy:
        copyFrame(source, destination);
        break;
    case Plan::Pack:
        packer->convert(source, input.bytesPerLine, destination, outputBytesPerLine, input.width,
                        input.height);
        break;
    case Plan::Refuse:
        break;
    }
}

void ImageConverterEngine::copyFrame(const unsigned char *source, unsigned char *destination) const
{
    const int lineBytes = input.width * input.bytesPerPixel;
    // With equal strides, one memcpy of the span copies padding between lines too, but nothing
    // after the last line's pixels.
    if (input.bytesPerLine == outputBytesPerLine) {
        std::memcpy(destination, source, size_t(input.spanBytes()));
        return;
    }
    // With different strides, only each line's pixels are copied; the output bytes between lines
    // keep the zeroes they were made with.
    for (int y = 0; y < input.height; ++y)
        std::memcpy(destination + qint64(y) * outputBytesPerLine,
                    source + qint64(y) * input.bytesPerLine, size_t(lineBytes));
}

} // namespace Media

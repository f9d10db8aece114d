/*
 * Provides the video tests' chain: a source RecordEngine on a worker thread feeds frames to an
 * engine under test, and that engine's outlet feeds a sink RecordEngine on the main thread.
 * Helpers that touch an engine's state run in that engine's thread through Flow::runIn.
 */
#include "VideoFixture.h"

#include "Cell.h"
#include "Engine.h"
#include "Valve.h"

#include <cstring>

using namespace Media;

// The "interlaced" key is added only when the flag is true, so a progressive layout has no such
// key at all.
QVariantMap frameProperties(int width, int height, const QString &format, int bytesPerPixel,
                            int bytesPerLine, int size, bool interlaced)
{
    QVariantMap m;
    m.insert("width", width);
    m.insert("height", height);
    m.insert("format", format);
    m.insert("bytesPerPixel", bytesPerPixel);
    m.insert("bytesPerLine", bytesPerLine);
    m.insert("size", size);
    if (interlaced)
        m.insert("interlaced", true);
    return m;
}

QList<int> freeCellCapacities(const Ptr<Valve> &valve)
{
    QList<int> capacities;
    Flow::runIn(valve.data(), [&] {
        for (int i = 0; i < valve->cells.count(); ++i)
            capacities.append(Valve::cellOf(valve->cells.at(i))->capacity);
    });
    return capacities;
}

VideoFixture::VideoFixture(Flow::GraphFixture *g, const QVariantMap &layout, int sourceCells)
    : graph(g)
    , worker(g->startWorker(QStringLiteral("video")))
    , cells(sourceCells)
{
    // The source's cells get the byte size named in the layout. The layout itself is placed on the
    // outlet, so an engine linked to it reads the frame format from the outlet's properties.
    const int size = layout.value("size").toInt();
    source = graph->make<RecordEngine>(worker, [&] {
        auto *engine = new RecordEngine(QStringLiteral("source"), worker,
                                        { { "frames", true, RecordKind::Bytes, size, "" } });
        engine->outlet("frames")->properties = layout;
        return engine;
    });
    sink = graph->make<RecordEngine>(graph->main, [&] {
        return new RecordEngine(QStringLiteral("sink"), graph->main,
                                { { "frames", false, RecordKind::Bytes, 0, "" } });
    });
}

void VideoFixture::link(const ResourcePtr &engine, int outCells, const QString &inlet,
                        const QString &outlet)
{
    const Ptr<Engine> e = engine;
    // The source side is linked first, with the cell count given to the constructor. The sink side
    // is linked second, with outCells cells.
    Valve::link(source->outlet("frames"), cells, e->inlet(inlet), 0);
    Valve::link(e->outlet(outlet), outCells, sink->inlet("frames"), 0);
}

bool VideoFixture::sendFrame(const QByteArray &bytes, int sequence, qint64 timestamp)
{
    bool sent = false;
    Flow::runIn(source.data(), [&] {
        sent = source->send("frames", [&](Cell *cell) {
            // Copies at most the cell's capacity; a longer byte array is cut off, and size records
            // the number of bytes actually copied.
            std::memcpy(cell->data, bytes.constData(), size_t(qMin(bytes.size(), cell->capacity)));
            cell->size = qMin(bytes.size(), cell->capacity);
            cell->sequence = sequence;
            cell->timestamp = timestamp;
            // The tag is set to a fixed 0.5 on every frame, so a test can tell whether an engine
            // passes the tag on or sets its own.
            cell->tag = 0.5;
        });
    });
    // Returns whatever the source's send reported for this frame.
    return sent;
}

int VideoFixture::sourceFreeCells() const
{
    int free = 0;
    Flow::runIn(source.data(), [&] { free = source->freeCells("frames"); });
    return free;
}

#pragma once

#include "FlowFixture.h"
#include "RecordFixture.h"

#include <QByteArray>
#include <QList>
#include <QVariantMap>

// A frame layout as valve properties.
QVariantMap frameProperties(int width, int height, const QString &format, int bytesPerPixel,
                            int bytesPerLine, int size, bool interlaced = false);

// The capacities of the free cells waiting on a valve, read in its thread.
QList<int> freeCellCapacities(const Media::Ptr<Media::Valve> &valve);

// A source of frames (outlet "frames") and a sink (inlet "frames") around an
// engine under test, the source and the engine on a worker thread.
class VideoFixture
{
public:
    VideoFixture(Flow::GraphFixture *graph, const QVariantMap &source, int sourceCells);

    // Links source -> engine's inlet and engine's outlet -> sink, in stream order.
    void link(const Media::ResourcePtr &engine, int outCells, const QString &inlet = "in",
              const QString &outlet = "out");
    // Sends a frame of `bytes` (size and capacity as made) with a header.
    bool sendFrame(const QByteArray &bytes, int sequence, qint64 timestamp = 0);
    int sourceFreeCells() const;

    Flow::GraphFixture *graph;
    Media::Ptr<Media::Factory> worker;
    Media::Ptr<Media::RecordEngine> source;
    Media::Ptr<Media::RecordEngine> sink;
    int cells;
};

#pragma once

#include "Engine.h"
#include "LogLimiter.h"

#include <vector>

class QTimer;
struct CameraParameters;

namespace Media {

// Reads "KPZ01" text datagrams from byte cells: every valid "PA" becomes one
// camera-parameter record on "out", every valid "CA" sets the image and chip
// constants used by the records that follow. Numbers are read in the C locale
// whatever the process locale is, each field converted with range checks.
// Lives in its factory's thread.
class PublicTrackingReceiverEngine : public Engine
{
    Q_OBJECT
public:
    // Cells this engine makes for "in"; cells made upstream may be larger and
    // are read whole.
    static constexpr int datagramCapacity = 1500;

    PublicTrackingReceiverEngine(const QString &name, Ptr<Factory> factory);
    ~PublicTrackingReceiverEngine() override;

    // Text behind the kind, up to its zero byte. On failure the record and
    // the constants are left as they were.
    bool parseParameters(const char *text, CameraParameters &record, int *counter) const;
    bool parseConstants(const char *text);
    // The kind ('P' or 'C') of the datagram in a cell's bytes, its whole text
    // copied to `text` and terminated; 0 for anything that is no datagram of
    // the protocol. A cell filled without the final zero byte gives an empty
    // text: it may hold a cut datagram.
    static char readFrame(const char *bytes, int size, int capacity, std::vector<char> &text);
    // Passes n fields (runs of non-blanks) from position; true when n were
    // there before the zero byte.
    static bool skipTextFields(const char *&position, int n);

    double imageWidth = 1920; // pixels
    double imageHeight = 1080;
    double chipWidth = 9.6; // mm
    double chipHeight = 5.4;
    double halfImageWidth = 960;
    double halfImageHeight = 540;
    double halfChipWidth = 4.8;
    double halfChipHeight = 2.7;

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    bool logStatusChange(int code) override;

private:
    // Looks at one datagram; the cell stays with the caller.
    void readDatagram(const Cell *cell);
    void readParameters(const Cell *input);
    // The engine clock in milliseconds: the status log's time.
    qint64 nowMs() const;
    // At the end of an interval in which changes were held: the status as it
    // then stands, unless it is what the last line logged said.
    void closeStatusInterval();

    // A peer alternating good and bad datagrams flips the status each time.
    LogLimiter statusLog;
    QTimer *statusIntervalEnd; // a child: deleted with the engine
    int loggedCode = -1; // the status of the last line logged
    QString loggedText;
    std::vector<char> text; // a datagram's text, always terminated; grows to the largest cell
};

} // namespace Media

MEDIA_DECLARE_PTR(PublicTrackingReceiverEngine)

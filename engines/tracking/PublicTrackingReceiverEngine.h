#pragma once

#include "Engine.h"
#include "Kpz01Reader.h"
#include "LogLimiter.h"
#include "MemberPtr.h"

#include <memory>
#include <vector>

class QTimer;

namespace Media {

// Reads "KPZ01" text datagrams from byte cells: every valid "PA" becomes one
// camera-parameter record on "out", every valid "CA" sets the image and chip
// constants used by the records that follow. Lives in its factory's thread.
class PublicTrackingReceiverEngine : public Engine
{
    Q_OBJECT
public:
    // Cells this engine makes for "in"; cells made upstream may be larger and
    // are read whole.
    static constexpr int datagramCapacity = 1500;

    PublicTrackingReceiverEngine(const QString &name, ResourcePtr factory);
    ~PublicTrackingReceiverEngine() override;

protected:
    void createCells(Valve *valve, int count) override;
    void cellReceived(Valve *valve) override;
    bool logStatusChange(int code) override;

private:
    // Looks at one datagram; the cell stays with the caller.
    void readDatagram(const Cell *cell);
    void readParameters(const Cell *input);
    // Sets ERROR with one of the refusal texts.
    void refuse(const char *text);
    // The status log's kind of line for a status code.
    const char *statusKind(int code) const;
    // The engine clock in milliseconds: the status log's time.
    qint64 nowMs() const;
    // At the end of an interval in which changes were held: the status as it
    // then stands, unless it is what the last line logged said.
    void closeStatusInterval();

    MemberPtr<Valve> in;
    MemberPtr<Valve> out;
    // The reading of the text, with the constants of the last valid "CA".
    Kpz01Reader reader;
    // A peer alternating good and bad datagrams flips the status each time.
    LogLimiter statusLog;
    std::unique_ptr<QTimer> statusIntervalEnd; // a child, so that removal stops it
    const char *refusal = nullptr; // the text of the last refusal
    int loggedCode = -1; // the status of the last line logged
    QString loggedText;
    std::vector<char> text; // a datagram's text, always terminated; grows to the largest cell
};

} // namespace Media

MEDIA_DECLARE_PTR(PublicTrackingReceiverEngine)

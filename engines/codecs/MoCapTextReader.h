#pragma once

#include "JointModel.h"
#include "JointPose.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

// Reads a motion-capture text stream, one frame per call: joint definitions
// ("=" index parent name) make up a model, a frame header ("@" frame
// skeleton) opens a block of poses (":" index x y z r1 r2 r3 length) of one
// skeleton, consecutive headers with the same frame number belong to one
// frame. Tokens are separated by ASCII white space; the bytes are UTF-8 text
// whatever the locale. A model is handed on at the first header after it, a
// block at the header after it, so the block read last goes out at the first
// header of the next pass. Plain data, used in one thread.
class MoCapTextReader
{
public:
    // Receives what readFrame reads; the records are valid during the call.
    class Sink
    {
    public:
        virtual ~Sink() = default;
        // The defined joints of the model in index order.
        virtual void modelRead(const JointModel *joints, int count, int frame) = 0;
        // One block: the poses after one header, at most 64.
        virtual void posesRead(const JointPose *poses, int count, int frame) = 0;
    };

    enum Outcome {
        FrameRead, // a frame header with a new frame number ended the call
        EndOfStream, // the stream is back at its start
        WorkSpent, // the call's budget ran out; the next call carries on
        ParseFailed, // errorText() says which record
        ReadFailed // errorText() holds the device's error
    };

    // A name, number or code never takes more: a longer token is a parse error.
    static constexpr int maxTokenLength = 255;
    // Bounds the white space a record may spread over, so that one record
    // never reads without limit.
    static constexpr int maxRecordLength = 4096;
    // Bytes one call may consume (checked between records): a file with one
    // frame number throughout or endless white space is read over many calls.
    static constexpr qint64 maxBytesPerCall = 1 << 20;

    MoCapTextReader();

    // Reads `device` (not owned, open for reading) from its start, with a
    // pending empty model, no block read and frame number 0.
    void start(QIODevice *device);
    // Back to the start of the device, keeping the model and frame number;
    // the block just opened is dropped, as the rest of its frame is never
    // read. False when the device cannot seek.
    bool rewind();
    Outcome readFrame(Sink &sink);
    QString errorText() const { return error; }

private:
    enum class Token { Read, Missing, TooLong };

    bool seekStart();
    int peek();
    bool refill();
    qint64 position() const { return offset + head; }
    // Skips ASCII white space up to `limit` (a stream position); false when
    // the limit stopped it.
    bool skipSpace(qint64 limit);
    Token nextToken(qint64 recordStart);
    bool readInt(qint64 recordStart, std::int32_t *value);
    bool readReal(qint64 recordStart, double *value);
    QString readCodeText(unsigned char first);

    // Each reads the rest of one record; no value means read on.
    std::optional<Outcome> readJoint(qint64 recordStart, Sink &sink);
    std::optional<Outcome> readHeader(qint64 recordStart, Sink &sink);
    std::optional<Outcome> readPose(qint64 recordStart);
    void sendModel(Sink &sink);
    Outcome parseError(const char *text);

    QIODevice *device = nullptr;
    std::vector<char> buffer;
    int head = 0; // next unread byte
    int tail = 0; // end of the bytes read
    qint64 offset = 0; // stream position of buffer[0]
    bool readError = false;
    char token[maxTokenLength + 1];
    int tokenLength = 0;
    QString error;

    JointModel model[JointModel::cellCapacity];
    JointModel sent[JointModel::cellCapacity]; // the defined joints, packed
    int modelCount = 0;
    bool modelPending = true;
    JointPose block[JointPose::cellCapacity];
    int blockCount = -1; // -1: no header since the start
    std::int32_t frame = 0;
    std::int32_t skeleton = JointPose::noCluster;
};

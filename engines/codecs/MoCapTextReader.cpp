/*
 * Parses motion-capture text record by record from a fixed buffer refilled from the device, and
 * hands models and pose blocks to a Sink. readFrame dispatches on each record's code byte to
 * readJoint, readHeader or readPose. These pull white-space-separated tokens through nextToken
 * into a fixed array and parse them with from_chars. Definitions collect in model until a header
 * sends it, and poses collect in block until the next header or redefinition sends them. Position
 * limits per call and per record keep any read bounded, and at end of stream the device is rewound
 * so the next call starts another pass.
 */
#include "MoCapTextReader.h"

#include <QIODevice>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace {

// Bytes asked of the device at a time.
constexpr int chunkSize = 64 * 1024;

bool isSpace(char c)
{
    // The range '\t'..'\r' is tab, newline, vertical tab, form feed and carriage return, so the
    // test ignores the locale.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isCode(char c)
{
    return c == '=' || c == '@' || c == ':';
}

// A '+' is allowed where std::from_chars only takes '-'; "+-1" stays an error.
const char *skipPlus(const char *begin, const char *end)
{
    // "+5" becomes "5", while a lone "+" and "+-1" are left as they are so that from_chars refuses
    // them.
    if (begin != end && *begin == '+' && begin + 1 != end && begin[1] != '-')
        return begin + 1;
    return begin;
}

// Decimal only: no base prefix, no octal, and out of range is an error, not
// a wrapped value.
bool parseInt32(const char *begin, const char *end, std::int32_t *value)
{
    const auto result = std::from_chars(skipPlus(begin, end), end, *value, 10);
    // Requiring ptr == end refuses a token with trailing bytes, such as "12x".
    return result.ec == std::errc() && result.ptr == end;
}

// Decimal with an optional exponent; "nan", "inf" and overflow are errors.
bool parseReal(const char *begin, const char *end, double *value)
{
    double parsed = 0;
    const auto result
            = std::from_chars(skipPlus(begin, end), end, parsed, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(parsed))
        return false;
    *value = parsed;
    return true;
}

} // namespace

MoCapTextReader::MoCapTextReader()
    : buffer(chunkSize)
{ }

void MoCapTextReader::start(QIODevice *source)
{
    device = source;
    head = tail = 0;
    offset = 0;
    readError = false;
    error.clear();
    modelCount = 0;
    modelPending = true;
    blockCount = -1;
    frame = 0;
    skeleton = JointPose::noCluster;
}

bool MoCapTextReader::rewind()
{
    blockCount = -1;
    return seekStart();
}

bool MoCapTextReader::seekStart()
{
    head = tail = 0;
    offset = 0;
    readError = false;
    if (device->seek(0))
        return true;
    error = device->errorString();
    return false;
}

MoCapTextReader::Outcome MoCapTextReader::readFrame(Sink &sink)
{
    // The budget counts from the position at entry and is only checked in skipSpace between
    // records, so one record may run past it.
    const qint64 callLimit = position() + maxBytesPerCall;
    for (;;) {
        if (!skipSpace(callLimit))
            return WorkSpent;
        const int code = peek();
        if (code < 0) {
            if (readError)
                return ReadFailed;
            // A device that cannot seek turns the end of stream into ReadFailed, since the next
            // pass could not start.
            return seekStart() ? EndOfStream : ReadFailed;
        }
        const qint64 recordStart = position();
        // The code byte is consumed here, but recordStart still points at it, so maxRecordLength
        // counts from the code.
        ++head;
        std::optional<Outcome> stop;
        switch (code) {
        case '=':
            stop = readJoint(recordStart, sink);
            break;
        case '@':
            stop = readHeader(recordStart, sink);
            break;
        case ':':
            stop = readPose(recordStart);
            break;
        default:
            error = QStringLiteral("Illegal code in motion capture file: ")
                    + readCodeText(static_cast<unsigned char>(code));
            return ParseFailed;
        }
        if (stop)
            return *stop;
    }
}

int MoCapTextReader::peek()
{
    if (head == tail && !refill())
        return -1;
    return static_cast<unsigned char>(buffer[head]);
}

// Only called with every buffered byte consumed: tokens are copied out, so
// nothing needs to move.
bool MoCapTextReader::refill()
{
    // offset takes in the drained bytes so that position() stays a stream position across refills.
    offset += tail;
    head = tail = 0;
    const qint64 n = device->read(buffer.data(), qint64(buffer.size()));
    if (n < 0) {
        readError = true;
        error = device->errorString();
        return false;
    }
    tail = int(n);
    // Zero bytes read is end of stream: the result is false without readError, which lets peek's
    // callers tell it from a failure.
    return n > 0;
}

bool MoCapTextReader::skipSpace(qint64 limit)
{
    for (;;) {
        // The scan stops at the limit but never before head or after tail. For example, with
        // offset 0, limit 100, head 40 and tail 500, it stops at index 100.
        const int end = int(std::min<qint64>(tail, std::max<qint64>(head, limit - offset)));
        while (head < end && isSpace(buffer[head]))
            ++head;
        // If the limit stopped the scan inside the buffer, buffer[head] is still white space and
        // the result is false.
        if (head < tail)
            return !isSpace(buffer[head]);
        if (position() >= limit)
            return false;
        if (!refill())
            return true; // end of stream or error: the next peek tells
    }
}

MoCapTextReader::Token MoCapTextReader::nextToken(qint64 recordStart)
{
    tokenLength = 0;
    // The limit bounds only the white space before the token; the token itself is bounded by
    // maxTokenLength.
    if (!skipSpace(recordStart + maxRecordLength))
        return Token::TooLong;
    for (;;) {
        while (head < tail) {
            const char c = buffer[head];
            if (isSpace(c))
                return tokenLength > 0 ? Token::Read : Token::Missing;
            // A 256th byte is refused before it is stored, so token never holds more than 255
            // bytes.
            if (tokenLength == maxTokenLength)
                return Token::TooLong;
            token[tokenLength++] = c;
            ++head;
        }
        if (!refill())
            return tokenLength > 0 ? Token::Read : Token::Missing;
    }
}

bool MoCapTextReader::readInt(qint64 recordStart, std::int32_t *value)
{
    return nextToken(recordStart) == Token::Read && parseInt32(token, token + tokenLength, value);
}

bool MoCapTextReader::readReal(qint64 recordStart, double *value)
{
    return nextToken(recordStart) == Token::Read && parseReal(token, token + tokenLength, value);
}

// The code as the user would see it: a whole UTF-8 character, or U+XXXX for
// one that does not print.
QString MoCapTextReader::readCodeText(unsigned char first)
{
    QByteArray bytes(1, char(first));
    // After a lead byte of 0x80 or above, takes up to three bytes of the form 10xxxxxx. They are
    // consumed, and the call then ends in ParseFailed.
    for (int i = 0; first >= 0x80 && i < 3; ++i) {
        const int next = peek();
        if (next < 0 || (next & 0xC0) != 0x80)
            break;
        bytes += char(next);
        ++head;
    }
    const QString text = QString::fromUtf8(bytes);
    const uint code = text.toUcs4().value(0);
    if (QChar::isPrint(code))
        return text;
    // A non-printing code such as 0x01 shows as "U+0001".
    return QStringLiteral("U+") + QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

std::optional<MoCapTextReader::Outcome> MoCapTextReader::readJoint(qint64 recordStart, Sink &sink)
{
    std::int32_t index = JointModel::emptyId;
    std::int32_t parent = JointModel::unsetParent;
    // A name may not begin with a code: that is the next record, the name
    // having been left out.
    if (!readInt(recordStart, &index) || !readInt(recordStart, &parent)
        || nextToken(recordStart) != Token::Read || isCode(token[0]) || index < 0
        || index >= JointModel::cellCapacity || parent < JointModel::rootParent
        || parent >= JointModel::cellCapacity)
        return parseError("Parse error in joint definition");
    // modelPending is false once a header has sent the model, so this definition starts a new
    // model.
    if (!modelPending) {
        // Poses read so far were checked against the model being replaced:
        // they go out before it changes.
        if (blockCount > 0) {
            sink.posesRead(block, blockCount, frame);
            blockCount = -1;
        }
        modelPending = true;
        modelCount = 0;
    }
    // Gaps are marked empty so that sendModel and readPose skip them. For example, after joints 0
    // and 1, "= 5" marks 2 to 4 empty. An index below modelCount overwrites that joint.
    for (int i = modelCount; i < index; ++i)
        model[i].id = JointModel::emptyId;
    JointModel &joint = model[index];
    joint.id = index;
    joint.flag = 1;
    // Decoding and re-encoding replaces invalid UTF-8 with U+FFFD.
    joint.name = QString::fromUtf8(token, tokenLength).toUtf8();
    joint.parent = parent;
    modelCount = std::max(modelCount, index + 1);
    return std::nullopt;
}

std::optional<MoCapTextReader::Outcome> MoCapTextReader::readHeader(qint64 recordStart, Sink &sink)
{
    if (modelPending) {
        sendModel(sink);
        modelPending = false;
    }
    // The block goes out with the frame number of its own header, read before this header's number
    // replaces it.
    if (blockCount >= 0)
        sink.posesRead(block, blockCount, frame);
    // Every header opens a block, the first one too, so that an empty first
    // frame still goes out.
    blockCount = 0;
    const std::int32_t previous = frame;
    if (!readInt(recordStart, &frame) || !readInt(recordStart, &skeleton))
        return parseError("Parse error in frame number");
    // Headers that repeat the frame number keep reading in this call, so blocks of several
    // skeletons make one frame.
    if (frame == previous)
        return std::nullopt;
    return FrameRead;
}

std::optional<MoCapTextReader::Outcome> MoCapTextReader::readPose(qint64 recordStart)
{
    if (blockCount >= JointPose::cellCapacity)
        return parseError("Too many poses");
    // Poses before any header, where blockCount is -1, open a block at slot 0.
    const int slot = std::max(blockCount, 0);
    blockCount = slot + 1;
    JointPose &pose = block[slot];
    pose.cluster = skeleton;
    double *const reals[] = { &pose.pos[0], &pose.pos[1], &pose.pos[2], &pose.rot[0],
                              &pose.rot[1], &pose.rot[2], &pose.length };
    bool ok = readInt(recordStart, &pose.id);
    for (double *real : reals)
        ok = ok && readReal(recordStart, real);
    // The id must name a defined joint of the current model, which is why definitions are checked
    // before poses.
    if (!ok || pose.id < 0 || pose.id >= modelCount || model[pose.id].id == JointModel::emptyId)
        return parseError("Parse error in pose data");
    return std::nullopt;
}

void MoCapTextReader::sendModel(Sink &sink)
{
    int count = 0;
    // Only defined joints are packed into sent, in index order, so no gap reaches the sink.
    for (int i = 0; i < modelCount; ++i) {
        if (model[i].id != JointModel::emptyId)
            sent[count++] = model[i];
    }
    sink.modelRead(sent, count, frame);
}

MoCapTextReader::Outcome MoCapTextReader::parseError(const char *text)
{
    // A failed refill mid-record looks like a missing token, so the device's error is reported
    // instead of a parse error.
    if (readError)
        return ReadFailed; // the device failed under the record
    error = QString::fromLatin1(text);
    return ParseFailed;
}

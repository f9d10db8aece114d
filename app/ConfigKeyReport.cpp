#include "ConfigKeyReport.h"

#include "ConfigTextStream.h"
#include "Engine.h"
#include "Factory.h"
#include "Panel.h"

#include <QDebug>
#include <QTextStream>

using namespace Media;

namespace {

// Unused keys named one per line, at most; the rest are counted in one line.
// A file of a million of them would otherwise log a million lines.
constexpr int namedUnusedKeys = 20;

// The longest text of a value in a warning; a list of thousands of numbers
// written for one knob would otherwise make a line of its own size.
constexpr int longestValueText = 100;

bool isNumber(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

// The knob holds the value as it was written, or the same number in another
// type: 1025.0 in the file is the port 1025.
bool takenAsWritten(const QVariant &written, const QVariant &used)
{
    if (isNumber(written) && isNumber(used))
        return written.toDouble() == used.toDouble();
    return written.userType() == used.userType() && written == used;
}

// As the configuration file has it.
QString valueText(const QVariant &value)
{
    QString text;
    QTextStream stream(&text);
    ConfigTextStream(&stream).write(value);
    stream.flush();
    if (text.size() > longestValueText)
        text = text.left(longestValueText) + QStringLiteral("...");
    return text;
}

} // namespace

void ConfigKeyReport::addFactory(const Ptr<Factory> &factory)
{
    for (const ResourcePtr &child : factory->children) {
        const Ptr<Engine> engine = child;
        QStringList &knobs = knobNames[engine->objectName()];
        if (engine->panel) {
            for (const ResourcePtr &knob : engine->panel->children)
                knobs.append(knob->objectName());
        }
    }
}

// Loading passes over keys that name no engine and knobs that name no knob
// of theirs, and the next save drops them: say so while they can be mended.
void ConfigKeyReport::warnUnusedKeys(const QVariantMap &config) const
{
    int unused = 0;
    const auto named = [&unused] { return ++unused <= namedUnusedKeys; };
    for (auto engine = config.cbegin(); engine != config.cend(); ++engine) {
        const auto knobs = knobNames.constFind(engine.key());
        if (knobs == knobNames.cend()) {
            if (named())
                qWarning() << "Configuration key" << engine.key()
                           << "names no engine: it is ignored and a save drops it";
            continue;
        }
        const QVariantMap values = engine.value().toMap();
        for (auto knob = values.cbegin(); knob != values.cend(); ++knob) {
            if (!knobs->contains(knob.key()) && named())
                qWarning() << "Configuration key" << knob.key() << "of engine" << engine.key()
                           << "names no knob: it is ignored and a save drops it";
        }
    }
    if (unused > namedUnusedKeys)
        qWarning() << "Configuration has" << unused - namedUnusedKeys
                   << "more keys that name no engine or no knob: they are ignored and a save "
                      "drops them";
}

// Knobs clamp, convert or refuse what they cannot take (port 70000 becomes
// 65535, a word for a port leaves it as it was), and the next save writes
// what they hold: name each such value. `used` is what a save collects right
// after loading.
void ConfigKeyReport::warnChangedValues(const QVariantMap &written, const QVariantMap &used)
{
    for (auto engine = written.cbegin(); engine != written.cend(); ++engine) {
        const QVariantMap writtenValues = engine.value().toMap();
        const QVariantMap usedValues = used.value(engine.key()).toMap();
        for (auto knob = writtenValues.cbegin(); knob != writtenValues.cend(); ++knob) {
            const auto held = usedValues.constFind(knob.key());
            if (held != usedValues.cend() && !takenAsWritten(knob.value(), held.value()))
                qWarning() << "Configuration key" << knob.key() << "of engine" << engine.key()
                           << "holds" << qUtf8Printable(valueText(knob.value()))
                           << "which its knob cannot take: it uses"
                           << qUtf8Printable(valueText(held.value()));
        }
    }
}

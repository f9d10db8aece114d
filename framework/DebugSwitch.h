#pragma once

namespace Media {

// A diagnostic switch: on when its environment variable is defined, even with
// an empty value. The variable is read once, when the switch is made, so make
// each switch a namespace-scope constant of the class it serves; it is then
// read at start-up and never again.
class DebugSwitch
{
public:
    explicit DebugSwitch(const char *variable);

    bool isOn() const { return on; }
    explicit operator bool() const { return on; }

private:
    const bool on;
};

} // namespace Media

/*
 * qEnvironmentVariableIsSet only checks whether the variable exists; its value is ignored.
 */
#include "DebugSwitch.h"

#include <QtGlobal>

namespace Media {

DebugSwitch::DebugSwitch(const char *variable)
    : on(qEnvironmentVariableIsSet(variable))
{ }

} // namespace Media

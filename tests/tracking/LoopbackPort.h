#pragma once

#include <QtGlobal>

// A UDP port on every local address that was free a moment ago (bound to port 0 and
// read back), for a test engine to bind.
quint16 freeLoopbackPort();

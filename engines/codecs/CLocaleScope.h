#pragma once

#include <clocale>

// Switches the calling thread to the C locale for its lifetime, so that the
// C runtime's number conversions write and read a decimal point whatever
// locale the application set for the process (a GUI application takes the
// environment's). Only the calling thread is affected; the previous thread
// locale comes back at the end of the scope.
class CLocaleScope
{
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope &) = delete;
    CLocaleScope &operator=(const CLocaleScope &) = delete;

private:
    locale_t previous;
};

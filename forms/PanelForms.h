#pragma once

#include <QStringList>

namespace Media {

// Registers the compiled-in panel forms; any thread, any number of times.
// Call it before the first form is opened: it is what keeps the forms in a
// statically linked program.
void registerPanelForms();

// The resource paths of the panel forms (":RelocatorEngine.ui", ...), sorted.
QStringList panelFormPaths();

} // namespace Media

#include "PanelChangeNotifier.h"

#include "Panel.h"

namespace Media {

PanelChangeNotifier *PanelChangeNotifier::of(Panel *panel)
{
    auto *notifier = panel->findChild<PanelChangeNotifier *>(QString(), Qt::FindDirectChildrenOnly);
    return notifier ? notifier : new PanelChangeNotifier(panel);
}

PanelChangeNotifier::PanelChangeNotifier(Panel *panel)
    : QObject(panel)
{
    // Direct, in the panel's thread: the handle the signals carry is not copied.
    connect(panel, &Panel::childAdded, this, &PanelChangeNotifier::changed, Qt::DirectConnection);
    connect(panel, &Panel::childRemoved, this, &PanelChangeNotifier::changed, Qt::DirectConnection);
}

} // namespace Media

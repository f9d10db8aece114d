#include "PanelForms.h"

#include <QDir>

// The resource macro declares a global function, so it is called out here.
static void initFormResources()
{
    Q_INIT_RESOURCE(forms);
}

namespace Media {

void registerPanelForms()
{
    static const bool registered = (initFormResources(), true);
    Q_UNUSED(registered);
}

QStringList panelFormPaths()
{
    registerPanelForms();
    QStringList paths;
    const QStringList names
            = QDir(QStringLiteral(":/"))
                      .entryList({ QStringLiteral("*.ui") }, QDir::Files, QDir::Name);
    for (const QString &name : names)
        paths << QLatin1Char(':') + name;
    return paths;
}

} // namespace Media

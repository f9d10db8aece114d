#include "ConfigFiles.h"
#include "ConfigSaver.h"

#include <QCoreApplication>

// Saves the configuration read from the file given third to the file given
// first, with the flash program given second, as the user it runs as: the
// saving tests start it as another user. Exits with 0 when the save
// succeeded.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 4)
        return 2;
    const QVariant config = ConfigFiles::read(arguments.at(3));
    if (config.type() != QVariant::Map)
        return 2;
    ConfigSaver saver(arguments.at(2));
    return saver.save(arguments.at(1), config.toMap()) ? 0 : 1;
}

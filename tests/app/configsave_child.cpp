#include "ConfigSaver.h"

#include <QCoreApplication>

// Saves a small configuration to the file given first, with the flash
// program given second, as the user it runs as: the saving tests start it as
// another user. Exits with 0 when the save succeeded.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 3)
        return 2;
    ConfigSaver saver(arguments.at(2));
    return saver.save(arguments.at(1), { { "child", QVariantMap{ { "x", 1 } } } }) ? 0 : 1;
}

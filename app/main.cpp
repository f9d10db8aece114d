#include "Orvanto.h"
#include "PanelForms.h"

#include <QApplication>

int main(int argc, char **argv)
{
    Media::registerPanelForms();
    QApplication application(argc, argv);
    auto *orvanto = new Orvanto(&application, argc - 1, argv + 1);
    // Start-up fails only through fatal messages; init is false when a
    // termination request ended it, which ends the program as a shut-down does.
    const int result = orvanto->init() ? orvanto->exec() : 0;
    delete orvanto;
    return result;
}

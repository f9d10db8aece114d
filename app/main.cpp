#include "Orvanto.h"
#include "PanelForms.h"

#include <QApplication>

int main(int argc, char **argv)
{
    Media::registerPanelForms();
    QApplication application(argc, argv);
    auto *orvanto = new Orvanto(&application, argc - 1, argv + 1);
    if (!orvanto->init()) {
        delete orvanto;
        return 1;
    }
    const int result = orvanto->exec();
    delete orvanto;
    return result;
}

// Vantorel: monitor and control panel for an electromagnetically driven
// Foucault pendulum.
#include "u_main.h"

#include <QApplication>
#include <QStyleFactory>

#include <cfenv>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Division by zero and invalid operations give infinities and NaNs.
    std::feclearexcept(FE_ALL_EXCEPT);
    TFrmMain* form = CreateMainWindow();
    form->show();
    const int rc = app.exec();
    delete form;
    return rc;
}

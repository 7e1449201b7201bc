// Vantorel: monitor and control panel for an electromagnetically driven
// Foucault pendulum.
#include "u_files.h"
#include "u_main.h"

#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include <cfenv>
#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char* argv[]) {
    // Before anything opens a file: a closed standard error must not become
    // the display connection that error reports are then written into.
    MakeStandardDescriptorsValid();
    QApplication app(argc, argv);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Division by zero and invalid operations give infinities and NaNs.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::unique_ptr<TFrmMain> form;
    try {
        form.reset(CreateMainWindow());
    } catch (const std::exception& e) {
        // No program folder, or another panel running from it: nothing has
        // been written and nothing is sent.
        std::fprintf(stderr, "vantorel: %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Vantorel"), QString::fromUtf8(e.what()));
        return 1;
    }
    form->show();
    return app.exec();
}

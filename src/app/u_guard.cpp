#include "app/u_guard.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QWidget>

#include <cstdio>
#include <exception>

namespace vantorel {
namespace {

QString DialogText(const TErrorGuard& g) {
    QString text = QString::fromStdString(g.FirstText);
    if (g.SinceOpened > 0)
        text += QStringLiteral("\n\n%1 further error(s) since this one; see standard error and the event log.")
                    .arg(g.SinceOpened);
    return text;
}

}  // namespace

void TErrorGuard::Report(const std::string& text) {
    ++Total;
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    Deliver(text);
}

void TErrorGuard::Deliver(const std::string& text) {
    if (Sink) {
        Sink(text);
        return;
    }
    if (Dialog) {
        ++SinceOpened;
        Dialog->setText(DialogText(*this));
        if (OnCounted) OnCounted(text);
        return;
    }
    if (!qApp) return;
    // A dialog before the window would open behind it, or with nothing to
    // belong to: it waits until the window is shown.
    if (Parent && !Parent->isVisible()) {
        Pending.push_back(text);
        return;
    }
    FirstText = text;
    SinceOpened = 0;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Vantorel"), DialogText(*this),
                                QMessageBox::NoButton, Parent);
    QPushButton* goOn = box->addButton(QStringLiteral("Go on"), QMessageBox::AcceptRole);
    QPushButton* endProgram = box->addButton(QStringLiteral("End program"), QMessageBox::DestructiveRole);
    box->setDefaultButton(goOn);
    box->setEscapeButton(goOn);  // Esc and the close button mean "Go on"
    box->setAttribute(Qt::WA_DeleteOnClose);
    Dialog = box;
    QObject::connect(box, &QDialog::finished, box, [this, box, endProgram] {
        const bool end = box->clickedButton() == endProgram;
        Dialog = nullptr;
        SinceOpened = 0;
        if (end) {
            QCoreApplication::exit(1);
            return;
        }
        // The keyboard back to the window. Where no window manager hands it
        // on, the X server gives it to the root window when the dialog
        // goes, and no key would reach the panel until a click.
        if (Parent && Parent->isVisible()) {
            Parent->raise();
            Parent->activateWindow();
        }
    });
    // Non-blocking: the timer keeps ticking while the operator reads it.
    box->open();
    // Above the window and with the keyboard (Enter, Esc) also where no
    // window manager stacks and focuses windows.
    box->raise();
    box->activateWindow();
}

void TErrorGuard::ShowPending() {
    std::vector<std::string> waiting;
    waiting.swap(Pending);
    for (const std::string& text : waiting) Deliver(text);
}

void TErrorGuard::Run(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            Report(e.what());
        } catch (...) {
            std::fprintf(stderr, "vantorel: error while reporting an error: %s\n", e.what());
        }
    } catch (...) {
        try {
            Report("unknown error");
        } catch (...) {
        }
    }
}

}  // namespace vantorel

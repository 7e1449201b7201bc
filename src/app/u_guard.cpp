#include "u_guard.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <exception>

ErrorReportState ErrorReport;

namespace {

QString DialogText() {
    QString text = QString::fromStdString(ErrorReport.FirstText);
    if (ErrorReport.SinceOpened > 0)
        text += QStringLiteral("\n\n%1 further error(s) since this one; see standard error.")
                    .arg(ErrorReport.SinceOpened);
    return text;
}

}  // namespace

void ReportError(const std::string& text) {
    ++ErrorReport.Total;
    std::fprintf(stderr, "vantorel: %s\n", text.c_str());
    if (ErrorReport.Sink) {
        ErrorReport.Sink(text);
        return;
    }
    if (ErrorReport.Dialog) {
        ++ErrorReport.SinceOpened;
        ErrorReport.Dialog->setText(DialogText());
        return;
    }
    if (!qApp) return;
    ErrorReport.FirstText = text;
    ErrorReport.SinceOpened = 0;
    auto* box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Vantorel"), DialogText(),
                                QMessageBox::NoButton, QApplication::activeWindow());
    QPushButton* goOn = box->addButton(QStringLiteral("Go on"), QMessageBox::AcceptRole);
    QPushButton* endProgram = box->addButton(QStringLiteral("End program"), QMessageBox::DestructiveRole);
    box->setDefaultButton(goOn);
    box->setAttribute(Qt::WA_DeleteOnClose);
    ErrorReport.Dialog = box;
    QObject::connect(box, &QDialog::finished, box, [box, endProgram] {
        const bool end = box->clickedButton() == endProgram;
        ErrorReport.Dialog = nullptr;
        ErrorReport.SinceOpened = 0;
        if (end) QCoreApplication::exit(1);
    });
    // Non-blocking: the timer keeps ticking while the operator reads it.
    box->open();
}

void Guarded(const std::function<void()>& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        try {
            ReportError(e.what());
        } catch (...) {
            std::fprintf(stderr, "vantorel: error while reporting an error: %s\n", e.what());
        }
    } catch (...) {
        try {
            ReportError("unknown error");
        } catch (...) {
        }
    }
}

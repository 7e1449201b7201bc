// The one error guard of the window. Every slot and the timer handler run
// their body through Run(), so no exception crosses a Qt frame. An error ends
// the body at the point where it was raised and is shown in a dialog, parented
// to the main window, that lets the operator go on or end the program. While
// that dialog is open, further errors open no more dialogs: they go to
// standard error and are counted, and the open dialog says how many came
// since.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QMessageBox;
class QWidget;

namespace vantorel {

class TErrorGuard {
public:
    TErrorGuard() = default;
    TErrorGuard(const TErrorGuard&) = delete;
    TErrorGuard& operator=(const TErrorGuard&) = delete;

    // Reports one error: a dialog, or a count while a dialog is open.
    void Report(const std::string& text);
    // Runs body; any exception it raises is reported and goes no further.
    void Run(const std::function<void()>& body) noexcept;

    QWidget* Parent = nullptr;      // the main window
    QMessageBox* Dialog = nullptr;  // the open error dialog, if any
    std::string FirstText;          // text of the error the dialog shows
    int SinceOpened = 0;            // further errors while it is open
    int Total = 0;                  // every error reported in this run
    // Replaces the dialog (tests); receives every error text.
    std::function<void(const std::string&)> Sink;
    // Receives the errors counted while the dialog is open (the event log).
    std::function<void(const std::string&)> OnCounted;
    // Errors reported before the main window was shown; they open the dialog
    // once it is.
    std::vector<std::string> Pending;
    // Shows what waited for the window.
    void ShowPending();

private:
    void Deliver(const std::string& text);
};

}  // namespace vantorel

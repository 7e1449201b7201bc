// The main window: its controls, the 100 ms exchange timer, and the view of
// the panel's core. The window owns the core (TPanel), turns the operator's
// actions into calls on it, and shows what the core tells it through the
// view interface. Every call runs through the window's error guard.
#pragma once

#include "app/u_guard.h"
#include "app/u_image_canvas.h"
#include "app/u_main_controls.h"
#include "app/u_widgets.h"
#include "display/u_view.h"
#include "panel/u_http.h"
#include "panel/u_panel.h"
#include "panel/u_site.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vantorel {

struct WindowSetup {
    // The panel's options as the command line and the settings give them
    // (the window adds itself as the view). An empty Folders.ExeDir means
    // the folders ChooseFolders finds for the executable (tests keep their
    // files out of the build tree).
    TPanelOptions Panel;
    // Replaces the error dialog, also for start-up errors (tests).
    std::function<void(const std::string&)> ErrorSink;
    // The file the Precession window saves the site to when the operator
    // changes it (empty: not saved), and an error found reading it (shown
    // once the window is there).
    std::string SitePath;
    std::string SiteError;
    // How far the Precession window's charts may lag its figures, seconds:
    // see TFrmPrecession (tests chart every fit with 0).
    double PrecessionChartEvery_s = 15;
};

// The window's push buttons and group boxes, named as the controls are.
#define VANTOREL_BUTTONS(X)                                                                                   \
    X(ButtResetArduino) X(ButtChangeParameters) X(ButtSetDefaultParameters) X(ButtReSync) X(ButtOtherHalf)    \
    X(ButtPrecession) X(ButtClearDidResetMyself) X(ButtEnterComment) X(ButtNewFileName) X(ButtRefresh)         \
    X(ButtClear)

#define VANTOREL_GROUPS(X)                                                                                    \
    X(GbxTimeDisplay) X(GbxCompass) X(GbxParameters) X(GbxStatus) X(GbxHallSensors) X(GroupBox1)               \
    X(GbxCommunication) X(GbxGeneral)

#define VANTOREL_ENUM_ITEM(name) name,
enum class TButton { VANTOREL_BUTTONS(VANTOREL_ENUM_ITEM) };
enum class TGroup { VANTOREL_GROUPS(VANTOREL_ENUM_ITEM) };
#undef VANTOREL_ENUM_ITEM

#define VANTOREL_COUNT_ITEM(name) +1
inline constexpr int ButtonCount = 0 VANTOREL_BUTTONS(VANTOREL_COUNT_ITEM);
inline constexpr int GroupCount = 0 VANTOREL_GROUPS(VANTOREL_COUNT_ITEM);
#undef VANTOREL_COUNT_ITEM

class TFrmPrecession;

class TFrmMain : public QWidget, public TPanelView {
public:
    explicit TFrmMain(WindowSetup Setup = {});
    ~TFrmMain() override;

    // Start-up sequence, run once after the controls are built. Raises an
    // error (and shows nothing) when the program's folder cannot be found or
    // another panel runs from it, or the status page's address cannot be
    // bound.
    void FormCreate();
    // One exchange cycle; the timer runs it every 100 ms.
    void TimerSendTimer();
    // Runs a call on the core inside the guard, then repaints what it drew.
    void Guarded(const std::function<void()>& body) noexcept;

    // Opens the Precession window, or raises it when it is open already.
    void OpenPrecessionWindow();
    // The Precession window, once it was opened.
    TFrmPrecession* PrecessionWindow() const { return precession_; }

    // The status page's server, when it runs.
    const TStatusServer* StatusServer() const { return statusServer_.get(); }

    // The panel's core, for reading (and for the operator's calls the
    // window makes).
    TPanel& Panel() { return *panel_; }
    const TPanel& Panel() const { return *panel_; }

    // The window's own drawing surface (the compass draws here).
    QImage& Surface() { return c_.Page->Image(); }
    TImageCanvas& SurfaceCanvas() { return c_.Page->Canvas(); }

    // The view of the core.
    void SetBoxText(TBox box, std::string_view text) override;
    std::string BoxText(TBox box) const override;
    void SetLamp(TLamp lamp, TColor color) override;
    TColor Lamp(TLamp lamp) const;
    bool Checked(TCheck check) const;
    void SetChecked(TCheck check, bool checked) override;
    void AppendMemoLine(std::string_view line) override;
    TCanvas& CompassCanvas() override { return c_.Page->Canvas(); }
    TCanvas& Canvas() override;
    void SetPaintBoxSize(int Width, int Height) override;
    void SetTitle(std::string_view title) override;
    void SetStale(bool stale) override;
    void SetBoxMarked(TBox box, bool marked) override;
    bool Marked(TBox box) const;
    bool Stale() const { return stale_; }
    void ReportError(const std::string& text) override;

    QLineEdit* Box(TBox box) const { return boxes_[static_cast<int>(box)]; }
    QLabel* LampLabel(TLamp lamp) const { return lamps_[static_cast<int>(lamp)]; }
    QCheckBox* CheckBox(TCheck check) const { return checks_[static_cast<int>(check)]; }
    QPushButton* Button(TButton button) const { return buttons_[static_cast<int>(button)]; }
    TGroupBox* Group(TGroup group) const { return groups_[static_cast<int>(group)]; }
    // The memo, the time display, the red mark of stale values, and the
    // 100 ms exchange timer.
    QPlainTextEdit* Memo() const { return c_.Memo; }
    TPaintBox* LinGraph() const { return c_.LinGraph; }
    QLabel* LblStale() const { return c_.LblStale; }
    QTimer* TimerSend() const { return c_.TimerSend; }
    // The page that holds every control and shows the window's surface, and
    // the view it scrolls in when the screen is smaller than the page.
    TPaintBox* Page() const { return c_.Page; }
    QScrollArea* Scroll() const { return c_.Scroll; }

    TErrorGuard Guard;

protected:
    void showEvent(QShowEvent* event) override;
    // Closing the main window ends the program, whatever dialog is open.
    void closeEvent(QCloseEvent* event) override;

private:
    void ConnectHandlers();
    void FlushDrawing();
    void ShowTitle();
    void ShowPendingOnceOnScreen(int tries);

    // Every control of the window, built with it.
    TMainControls c_;

    WindowSetup setup_;
    std::array<QLineEdit*, BoxCount> boxes_{};
    // What each read-only box shows, as the core last set it: most values
    // stay from one cycle to the next, and an unchanged one costs no text
    // conversion at all.
    std::array<std::string, BoxCount> shown_{};
    std::array<QLabel*, LampCount> lamps_{};
    std::array<QCheckBox*, CheckCount> checks_{};
    std::array<QPushButton*, ButtonCount> buttons_{};
    std::array<TGroupBox*, GroupCount> groups_{};
    // The status page: the board the cycle publishes on, what feeds it, and
    // the server (only with WindowSetup::Http). The panel's event notices go
    // to the feed, which therefore outlives the panel.
    TStatusBoard statusBoard_;
    TStatusFeed statusFeed_{statusBoard_};
    std::unique_ptr<TPanel> panel_;
    std::unique_ptr<TStatusServer> statusServer_;
    TFrmPrecession* precession_ = nullptr;  // a window of its own, owned as a child
    bool stale_ = false;
    QString title_;  // as the panel last set it
};

// What leads the window's title while the controller is silent.
inline const QString SilentTitle = QStringLiteral("NO REPLY FROM CONTROLLER - ");

// Where the window goes: where it asks to be when that fits the available
// screen area entirely, else centred in it (its top left corner kept on the
// area when it is larger).
QPoint PlaceWindow(const QRect& wanted, const QRect& available);

// Where a window of the wanted size (its frame) goes beside the main window
// (its frame, Main): to its left or right, whole, where the screen's
// available Area has room; else on the wider side as narrow as needed, not
// below Least; else above or below Controls (the part of the main window
// that holds its controls), as low as needed; else at Least in the corner
// that covers the fewest of the controls.
QRect PlaceBeside(const QRect& Main, const QRect& Controls, const QSize& Wanted, const QSize& Least,
                  const QRect& Area);

// Sets a box's text from UTF-8 text; a long text shows its beginning.
void SetBoxText(QLineEdit* box, std::string_view text);
std::string BoxText(const QLineEdit* box);

// Creates the application's main window, runs FormCreate and starts the
// timer. Used by the program entry and by tests. Raises FormCreate's errors,
// with no window left behind.
TFrmMain* CreateMainWindow(WindowSetup Setup = {});

}  // namespace vantorel

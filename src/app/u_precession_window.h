// The Precession window: the panel's live precession estimate over the span
// the operator picks, beside the rates Foucault and Airy expect, and the
// site settings it is taken with. The unwrapped angle of the fitted swings
// with the fitted line, Foucault's and Foucault + Airy's; the measured rate
// and the expected ones in large figures, and how well they agree in words
// with the number of standard errors between them; the amplitude and the
// short semi-axis over the span; and, once the span covers more than a day,
// the rate day by day.
//
// One of it, non-modal, opened from the main window, which calls Refresh()
// after every exchange cycle. It reads the estimate and the panel's state
// it is given (whether Talk is on and the controller answers: its figures
// are marked as the main window's are), and changes the site only through
// the call it is given: it knows nothing of the main window. It draws when
// the estimate was fitted again, a swing came, the site or the link's state
// changed since it last drew, and nothing while hidden.
// The figures and the note follow every swing; the charts, whose dots, axes
// and lines cost far more to lay out and paint, follow once the fitted
// swings reach some seconds beyond those they show (a few swings, a few
// pixel columns of the hour's chart), and at the latest as long after they
// were last drawn.
// The operator's site changes go to the panel at once and are saved to the
// site settings file; a refused text changes nothing and is said inside the
// window, beside its box, which stays marked; Esc in a box puts back the
// value in force. Nothing in this window can end the program: its errors
// are said in it (and on standard error), never in the program's dialog.
// The window keeps the size it opened with or the operator gave it: long
// texts wrap.
#pragma once

#include "panel/u_panel_state.h"
#include "report/u_live_precession.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QAbstractAxis;
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QLabel;
class QLineSeries;
class QXYSeries;
class QTimer;

namespace vantorel {

// Straight lines of one kind, a series each (a group's line, a day's error
// bar): a series is made when more pieces come than ever before and is
// emptied and hidden when fewer, so that a new fit only replaces points.
// The first series carries the legend entry, shown while there is a piece.
class TLinePieces {
public:
    TLinePieces() = default;
    TLinePieces(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QString& name, const QPen& pen);
    void Set(const std::vector<std::pair<QPointF, QPointF>>& pieces);
    // Pieces shown, and the series that show them (tests).
    int Shown() const { return shown_; }
    const std::vector<QLineSeries*>& Series() const { return series_; }

private:
    QLineSeries* Add();

    QChart* chart_ = nullptr;
    QAbstractAxis *x_ = nullptr, *y_ = nullptr;
    QString name_;
    QPen pen_;
    std::vector<QLineSeries*> series_;
    int shown_ = -1;
};

class TFrmPrecession : public QWidget {
public:
    // Live: the estimate it shows, read as it is fitted again; it must
    // outlive the window. SetSite: changes the site the estimate is taken
    // with (the window draws the estimate again after it). Panel: the
    // panel's state, read for whether Talk is on and the controller answers;
    // it must outlive the window. SitePath: where the operator's site
    // changes are saved (empty: not saved).
    // ChartEvery_s: how far the charts may lag the figures, in the swings'
    // time and in the window's own (0: the charts follow every fit).
    // Parent: the window it belongs to and takes its icon from (none: a
    // window of its own with the application's icon).
    using SiteSetter = std::function<void(const SiteSettings&)>;
    TFrmPrecession(const TLivePrecession& Live, SiteSetter SetSite, const PanelState& Panel, std::string SitePath,
                   double ChartEvery_s, QWidget* Parent = nullptr);
    // The boxes say nothing more once the window goes: hiding it on the way
    // out ends their editing, which must not reach a window half destroyed.
    ~TFrmPrecession() override;

    // Draws the estimate if it was fitted again or the site changed since
    // it was last drawn, and the window is shown; at most a few times a
    // second (a fast replay fits far more often), the latest fit following
    // within that time. The charts are drawn with the figures when they are
    // due: the first time, after the site or the span changed, when the
    // window is shown again, when a rate comes or goes, and when the fitted
    // swings reach ChartEvery_s beyond the charted ones; else at the latest
    // ChartEvery_s after they were last drawn.
    void Refresh();
    // Draws this estimate now, the figures and (with Charts) the charts,
    // whatever was drawn before: Refresh draws the one it was given; tests
    // and the benchmark draw made-up swings.
    void DrawFrom(const TLivePrecession& live, bool Charts = true);

    // What was last drawn: the fit count and the times drawn, of the
    // figures and of the charts (tests).
    std::optional<std::uint64_t> ShownFits() const { return shownFits_; }
    std::optional<std::uint64_t> ChartedFits() const { return chartedFits_; }
    int Draws() const { return draws_; }
    int ChartDraws() const { return chartDraws_; }

    // The site settings, and what was said of the operator's last text
    // (a refusal, a failed save; empty when all is well).
    QLineEdit *TbxLatitude, *TbxLength;
    QComboBox* CbxSpan;
    QLabel* LblSiteSaid;
    // The figures: the measured rate, Foucault's, Foucault + Airy's, how
    // well they agree, the swings and the means of the ellipse, and a note
    // (why there is no rate yet, how to set a latitude); their captions
    // ("Measured", "Expected"); the mark of figures that are not live (the
    // controller silent, Talk off; hidden while they are).
    QLabel *LblRate, *LblFoucault, *LblAiry, *LblApart, *LblSwings, *LblNote;
    QLabel *LblMeasured, *LblExpected, *LblLive;
    // The charts and what they draw.
    QChartView *AngleView, *AmplitudeView, *ShortView, *DailyView;
    QXYSeries *SwingDots, *OutlierDots, *LeftOutDots, *AmplitudeDots, *ShortDots, *DayDots;
    TLinePieces FitLine, FoucaultLine, AiryLine, DayBars, DayFit, DayFoucault, DayAiry;
    QCategoryAxis *AngleTime, *AngleValue, *AmplitudeTime, *AmplitudeValue, *ShortTime, *ShortValue, *DayTime,
        *DayValue;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void Draw(const TLivePrecession& live, bool charts);
    // Whether the charts are due now, and how many milliseconds until they
    // are at the latest (when they lag the figures).
    bool ChartsDue(const TLivePrecession& live) const;
    int ChartsLateIn_ms() const;
    void DrawFigures(const LiveEstimate& e, const SiteSettings& site);
    void DrawCharts(const LiveEstimate& e);
    void DrawNone(const TLivePrecession& live);
    void ShowSite(const SiteSettings& site);
    // Marks the figures while the controller is silent or Talk is off.
    void ShowLink();
    // The operator's changes; an error is said in the window.
    void Take(const std::function<void()>& body);
    void Say(const std::string& text);
    void TakeNumber(QLineEdit* box);
    void TakeSpan(int index);
    void Apply(const SiteSettings& site, const std::string& what);
    void PutBack(QLineEdit* box);

    const TLivePrecession& live_;
    SiteSetter setSite_;
    const PanelState& panel_;
    std::string sitePath_;
    // What the figures last showed of the run: the swings since Talk On and
    // the note on settling, and whether the link was live.
    std::int64_t shownSwings_ = -1;
    std::string shownWaiting_;
    int shownLink_ = -1;
    QColor ground_;  // a box's ground when not refused
    // The text last refused in each box: the same text is not refused twice.
    QString refusedLatitude_, refusedLength_;
    std::optional<std::uint64_t> shownFits_;
    SiteSettings shownSite_;
    int draws_ = 0;
    QElapsedTimer sinceDraw_;
    // What the charts show: the fit (none: the charts are due whatever),
    // the site, and the time of the newest swing charted (none: no rate).
    double chartEvery_s_;
    std::optional<std::uint64_t> chartedFits_;
    SiteSettings chartedSite_;
    std::optional<double> chartedNewest_;
    int chartDraws_ = 0;
    QElapsedTimer sinceChart_;
    QTimer* later_;
};

}  // namespace vantorel

#include "app/u_precession_window.h"

#include "app/plots/u_plots.h"
#include "app/u_widgets.h"
#include "panel/u_site.h"
#include "records/u_errors.h"
#include "records/u_numstrings.h"
#include "report/u_plot_columns.h"
#include "report/u_report_time.h"

#include <QApplication>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QEvent>
#include <QGraphicsLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

namespace vantorel {

using namespace plot;

namespace {

// The window draws at most this often; a fast replay fits many times a
// second, a swinging pendulum once every few seconds.
constexpr int LeastDrawInterval_ms = 250;
// Up to this many swings of a kind are drawn each as a dot; more as the
// least and the greatest value in each of DotColumns columns, so that every
// swing lies within what is drawn.
constexpr qsizetype MostDots = 2000;
constexpr int DotColumns = 600;
// About this many ticks on the value axis of a small chart: more labels
// than fit its height would each be cut short.
constexpr int SmallChartTicks = 2;

constexpr double Infinity = std::numeric_limits<double>::infinity();

QFont PixelFont(int px, bool bold = false) {
    QFont f = QApplication::font();
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

QLabel* Figure(int px, bool bold, const QColor& colour, const char* name) {
    auto* l = new QLabel;
    l->setFont(PixelFont(px, bold));
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setAccessibleName(QString::fromUtf8(name));
    return l;
}

void SetText(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
}

// Replaces a series' points; its legend entry shows only while it has any.
void SetDots(QXYSeries* series, const QList<QPointF>& points) {
    if (points.isEmpty() && series->count() == 0) return;
    const bool had = series->count() > 0;
    series->replace(points);
    if (had == !points.isEmpty()) return;
    if (QChart* chart = series->chart())
        for (QLegendMarker* m : chart->legend()->markers(series)) m->setVisible(!points.isEmpty());
}

// A dot drawn once, at the finest device pixel ratio of the screens: the
// series stamps this image at each point instead of filling a shape for
// each marker, half the window's cost at each swing.
QImage DotImage(const QColor& colour, qreal size, QScatterSeries::MarkerShape shape) {
    const qreal ratio = std::max<qreal>(1, qApp->devicePixelRatio());
    const int side = static_cast<int>(std::ceil(size * ratio));
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    if (shape == QScatterSeries::MarkerShapeRectangle)
        p.drawRect(QRectF(0, 0, side, side));
    else
        p.drawEllipse(QRectF(0, 0, side, side));
    p.end();
    image.setDevicePixelRatio(static_cast<qreal>(side) / size);
    return image;
}

// Dots as a line series that draws its points only: one item in the chart
// whatever the number of points, where a scatter series keeps an item per
// point, each moved, indexed and repainted at every fit.
QXYSeries* Dots(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QString& name, const QColor& colour,
                qreal size, QScatterSeries::MarkerShape shape = QScatterSeries::MarkerShapeCircle) {
    auto* s = new QLineSeries;
    s->setName(name);
    QPen pen(colour);
    pen.setStyle(Qt::NoPen);
    s->setPen(pen);
    s->setColor(colour);
    // The size a marker with its border had.
    s->setMarkerSize(size + 1);
    s->setPointsVisible(true);
    s->setLightMarker(DotImage(colour, size + 1, shape));
    Attach(chart, s, x, y);
    HideFromLegend(chart, s);  // until it has points
    return s;
}

// A chart of the window: the shared look, with less room around it.
QChart* WindowChart(const QString& title, int titlePx) {
    QChart* chart = NewChart(title, QRectF());
    chart->setTitleFont(PixelFont(titlePx, true));
    chart->setMargins(QMargins(4, 2, 8, 2));
    chart->layout()->setContentsMargins(0, 0, 0, 0);
    chart->legend()->setFont(PixelFont(12));
    return chart;
}

// A small chart of the ellipse: no legend, and room below for the lowest
// value's label, as it has no time labels.
QChart* SmallChart(const QString& title) {
    QChart* chart = WindowChart(title, 13);
    chart->legend()->hide();
    chart->setMargins(QMargins(4, 2, 8, 8));
    return chart;
}

QChartView* View(QChart* chart, const char* name) {
    auto* view = new QChartView(chart);
    view->setRenderHint(QPainter::Antialiasing);
    // A new fit moves every dot: one rectangle to paint and show, not a
    // region of one small rectangle per dot.
    view->setViewportUpdateMode(QGraphicsView::FullViewportUpdate);
    view->setFocusPolicy(Qt::NoFocus);
    view->setAccessibleName(QString::fromUtf8(name));
    view->setMinimumHeight(150);
    return view;
}

// An axis with nothing to show: a range and one blank category, without
// which the chart lays the axis out nowhere (no line, no grid, its title in
// the corner).
void EmptyAxis(QCategoryAxis* axis) {
    const QStringList labels = axis->categoriesLabels();
    if (labels.size() == 1 && labels.front() == QStringLiteral(" ")) return;
    for (const QString& label : labels) axis->remove(label);
    axis->setStartValue(0);
    axis->append(QStringLiteral(" "), 1);
    axis->setRange(0, 1);
}

QCategoryAxis* Axis(QChart* chart, Qt::Alignment where, const QString& title) {
    auto* axis = new QCategoryAxis;
    axis->setTitleText(title);
    axis->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    QFont f = PixelFont(11);
    axis->setLabelsFont(f);
    f.setPixelSize(12);
    axis->setTitleFont(f);
    chart->addAxis(axis, where);
    EmptyAxis(axis);
    return axis;
}

// Points of one kind as dots: every one while there are few, else the
// least and the greatest of each column.
QList<QPointF> DotsOf(QList<QPointF> points, double x0, double x1) {
    if (points.size() <= MostDots) return points;
    ColumnExtremes columns(x0, x1, DotColumns);
    for (const QPointF& p : points) columns.Add(p.x(), p.y());
    QList<QPointF> out;
    for (const PlotColumn& c : columns.Columns()) {
        out.append(QPointF(columns.CenterOf(c.Index), c.Low));
        if (c.High != c.Low) out.append(QPointF(columns.CenterOf(c.Index), c.High));
    }
    return out;
}

struct Range {
    double Low = Infinity, High = -Infinity;
    void Add(double v) {
        if (!std::isfinite(v)) return;
        Low = std::min(Low, v);
        High = std::max(High, v);
    }
};

std::vector<std::pair<QPointF, QPointF>> PiecesOf(const std::vector<Stroke>& strokes, StrokeKind kind) {
    for (const Stroke& s : strokes)
        if (s.Kind == kind) return s.Pieces;
    return {};
}

// "2026-12-11 14:41:10 to 15:41:10 UTC", the date once when both have it.
QString FromTo(double from, double to) {
    const std::string a = FormatUtc(from), b = FormatUtc(to);
    const bool sameDay = a.substr(0, 10) == b.substr(0, 10);
    return Text(a + " to " + (sameDay ? b.substr(11) : b) + " UTC");
}

// A label whose text wraps within the width the window gives it: a long
// text never widens the window.
QLabel* Wrapping(QLabel* label) {
    label->setWordWrap(true);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// How well the measured rate agrees with the expected one, in words a
// visitor understands, with the number beside them.
QString Agreement(double sigmas) {
    const double z = std::abs(sigmas);
    const char* words = z <= 2   ? "Agreement: the measured rate matches the expected one within its uncertainty"
                        : z <= 5 ? "Agreement: the measured rate is near the expected one, a little beyond its "
                                   "uncertainty"
                                 : "Agreement: the measured rate differs from the expected one by more than its "
                                   "uncertainty";
    return QString::fromUtf8(words) + " (" + Text(FmtFixed(z, 0, 1)) + " standard errors apart)";
}

// The expected lines where they lie on top of each other: Foucault's broad
// and pale, Foucault + Airy's thin and dashed over it.
QPen WideFoucaultPen() {
    QColor c = FoucaultColour;
    c.setAlpha(120);
    QPen pen = Pen(c, 7);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}
QPen ThinAiryPen() {
    QPen pen = Pen(AiryColour, 2, Qt::CustomDashLine);
    pen.setDashPattern({5, 3});
    return pen;
}

// "230 mm", "+1.8 mm" (Signed), "-" when there is none.
QString Millimetres(double mm, bool signed_) {
    if (!std::isfinite(mm)) return QStringLiteral("-");
    return Text(signed_ ? FormatRate(mm, 1) : FmtFixed(mm, 0, 0)) + QStringLiteral(" mm");
}

}  // namespace

TLinePieces::TLinePieces(QChart* chart, QAbstractAxis* x, QAbstractAxis* y, const QString& name, const QPen& pen)
    : chart_(chart), x_(x), y_(y), name_(name), pen_(pen) {
    Add();
    Set({});
}

QLineSeries* TLinePieces::Add() {
    QLineSeries* s = Line(name_, pen_);
    Attach(chart_, s, x_, y_);
    if (!series_.empty()) HideFromLegend(chart_, s);
    series_.push_back(s);
    return s;
}

void TLinePieces::Set(const std::vector<std::pair<QPointF, QPointF>>& pieces) {
    while (series_.size() < pieces.size()) Add();
    for (std::size_t i = 0; i < series_.size(); ++i) {
        QLineSeries* s = series_[i];
        if (i < pieces.size()) {
            const QList<QPointF> points = {pieces[i].first, pieces[i].second};
            if (s->points() != points) s->replace(points);
            if (!s->isVisible()) s->setVisible(true);
        } else if (s->isVisible() || s->count() > 0) {
            s->clear();
            s->setVisible(false);
        }
    }
    const int shown = static_cast<int>(pieces.size());
    if (shown == shown_) return;
    shown_ = shown;
    // Hiding a series leaves its legend entry: the entry goes with it. A
    // kind without a name has none.
    for (QLegendMarker* m : chart_->legend()->markers(series_.front())) m->setVisible(shown > 0 && !name_.isEmpty());
}

TFrmPrecession::~TFrmPrecession() {
    for (QWidget* box : std::initializer_list<QWidget*>{TbxLatitude, TbxLength, CbxSpan}) box->blockSignals(true);
}

TFrmPrecession::TFrmPrecession(const TLivePrecession& Live, SiteSetter SetSite, const PanelState& Panel,
                               std::string SitePath, double ChartEvery_s, QWidget* Parent)
    : QWidget(Parent, Qt::Window),
      live_(Live),
      setSite_(std::move(SetSite)),
      panel_(Panel),
      sitePath_(std::move(SitePath)),
      chartEvery_s_(ChartEvery_s) {
    setWindowTitle(QStringLiteral("Vantorel - Precession"));
    setWindowIcon(Parent ? Parent->windowIcon() : QApplication::windowIcon());
    // The main window's own colours and font are its panel's: this window
    // has the desktop's.
    setPalette(QApplication::palette());
    setFont(PixelFont(13));
    setAccessibleName(QStringLiteral("Precession"));
    BuildControls();
    ground_ = TbxLatitude->palette().color(QPalette::Base);
    later_ = new QTimer(this);
    later_->setSingleShot(true);
    connect(later_, &QTimer::timeout, this, [this] { Take([this] { Refresh(); }); });
    ShowSite(live_.Site());
}

void TFrmPrecession::BuildControls() {
    // The site: latitude and length as typed, taken when editing ends
    // (Enter, or the focus leaves the box), and the span.
    TbxLatitude = new QLineEdit;
    TbxLatitude->setToolTip(QString::fromUtf8("The pendulum's latitude in degrees, north positive (-90..90); empty: "
                                              "none, and no Foucault rate"));
    TbxLength = new QLineEdit;
    TbxLength->setToolTip(QString::fromUtf8("The pendulum's length in metres (above 0, up to 1000), for Airy's rate "
                                            "of the measured ellipse; empty: none"));
    for (QLineEdit* box : {TbxLatitude, TbxLength}) box->setMaximumWidth(90);
    CbxSpan = new QComboBox;
    for (LiveSpan span : LiveSpans) CbxSpan->addItem(QString::fromUtf8(LiveSpanName(span)));
    CbxSpan->setToolTip(QStringLiteral("The swings the rate is fitted to: the last hour, six hours, day, or all "
                                       "since Talk was ticked"));
    TbxLatitude->setAccessibleName(QStringLiteral("Latitude"));
    TbxLength->setAccessibleName(QStringLiteral("Length"));
    CbxSpan->setAccessibleName(QStringLiteral("Span"));
    auto caption = [](const char* text, QWidget* buddy) {
        auto* l = new QLabel(QString::fromUtf8(text));
        if (buddy) l->setBuddy(buddy);
        return l;
    };
    auto* site = new QHBoxLayout;
    site->addWidget(caption("&Latitude", TbxLatitude));
    site->addWidget(TbxLatitude);
    site->addWidget(caption("deg, north +", nullptr));
    site->addSpacing(18);
    site->addWidget(caption("Len&gth", TbxLength));
    site->addWidget(TbxLength);
    site->addWidget(caption("m", nullptr));
    site->addSpacing(18);
    site->addWidget(caption("&Span", CbxSpan));
    site->addWidget(CbxSpan);
    site->addStretch(1);
    connect(TbxLatitude, &QLineEdit::editingFinished, this, [this] { Take([this] { TakeNumber(TbxLatitude); }); });
    connect(TbxLength, &QLineEdit::editingFinished, this, [this] { Take([this] { TakeNumber(TbxLength); }); });
    connect(CbxSpan, &QComboBox::activated, this, [this](int index) { Take([&] { TakeSpan(index); }); });
    // Esc in a box puts back the value in force (and closes nothing).
    for (QLineEdit* box : {TbxLatitude, TbxLength}) box->installEventFilter(this);
    // What was said of the operator's last text, under the boxes.
    LblSiteSaid = Wrapping(Figure(13, true, QColor(170, 40, 20), "Site settings said"));
    LblSiteSaid->hide();

    // The figures: what is measured, what is expected, how well they agree.
    const QColor text = palette().color(QPalette::WindowText);
    LblMeasured = Figure(12, true, text, "Measured caption");
    LblMeasured->setText(QStringLiteral("MEASURED"));
    LblExpected = Figure(12, true, text, "Expected caption");
    LblExpected->setText(QStringLiteral("EXPECTED"));
    LblRate = Wrapping(Figure(28, true, FitColour.darker(120), "Measured rate"));
    LblFoucault = Wrapping(Figure(18, true, FoucaultColour.darker(115), "Foucault's rate"));
    LblAiry = Wrapping(Figure(15, false, AiryColour, "Foucault + Airy's rate"));
    LblApart = Wrapping(Figure(14, false, text, "Agreement"));
    LblSwings = Wrapping(Figure(13, false, text, "Swings fitted"));
    LblNote = Wrapping(Figure(14, true, QColor(170, 40, 20), "Note"));
    // Not live: white on red while the controller is silent, as the main
    // window's mark; grey while Talk is off.
    LblLive = Wrapping(Figure(14, true, Qt::white, "Not live"));
    LblLive->setAutoFillBackground(true);
    LblLive->setMargin(3);
    LblLive->hide();
    auto* figures = new QGridLayout;
    figures->addWidget(LblMeasured, 0, 0);
    figures->addWidget(LblExpected, 0, 1);
    figures->addWidget(LblRate, 1, 0, 2, 1, Qt::AlignTop);
    figures->addWidget(LblFoucault, 1, 1);
    figures->addWidget(LblAiry, 2, 1);
    figures->addWidget(LblApart, 3, 0, 1, 2);
    figures->setColumnStretch(0, 1);
    figures->setColumnStretch(1, 1);
    figures->setHorizontalSpacing(24);
    figures->setVerticalSpacing(2);

    // The unwrapped angle with the lines.
    QChart* angle = WindowChart(QStringLiteral("Precession angle, unwrapped"), 15);
    AngleTime = Axis(angle, Qt::AlignBottom, QStringLiteral("time (UTC)"));
    AngleValue = Axis(angle, Qt::AlignLeft, QStringLiteral("angle (") + Degree + QStringLiteral(", ccw from east)"));
    LeftOutDots = Dots(angle, AngleTime, AngleValue, QStringLiteral("left out (settling)"), LeftOutColour, 5);
    SwingDots = Dots(angle, AngleTime, AngleValue, QStringLiteral("measured swings"), SwingColour, 5);
    OutlierDots = Dots(angle, AngleTime, AngleValue, QStringLiteral("outliers"), OutlierColour, 6,
                       QScatterSeries::MarkerShapeRectangle);
    FitLine = TLinePieces(angle, AngleTime, AngleValue, QStringLiteral("measured: fitted line"), Pen(FitColour, 2.5));
    FoucaultLine = TLinePieces(angle, AngleTime, AngleValue, QStringLiteral("expected: Foucault"), WideFoucaultPen());
    AiryLine = TLinePieces(angle, AngleTime, AngleValue, QStringLiteral("expected: Foucault + Airy"), ThinAiryPen());
    // The legend beside the chart, an entry a line: readable however
    // narrow the window is.
    angle->legend()->setAlignment(Qt::AlignRight);
    AngleView = View(angle, "Precession angle");
    AngleView->setMinimumHeight(170);

    // The ellipse: amplitude and short semi-axis.
    QChart* amplitude = SmallChart(QStringLiteral("Amplitude from the rim pass (mm)"));
    // The small charts share the angle's time axis: its grid, not its
    // labels.
    AmplitudeTime = Axis(amplitude, Qt::AlignBottom, QString());
    AmplitudeTime->setLabelsVisible(false);
    AmplitudeValue = Axis(amplitude, Qt::AlignLeft, QString());
    AmplitudeDots = Dots(amplitude, AmplitudeTime, AmplitudeValue, QStringLiteral("amplitude"), SwingColour, 3);
    AmplitudeView = View(amplitude, "Amplitude");
    QChart* shortAxis = SmallChart(QStringLiteral("Short semi-axis (mm, + counterclockwise)"));
    ShortTime = Axis(shortAxis, Qt::AlignBottom, QString());
    ShortTime->setLabelsVisible(false);
    ShortValue = Axis(shortAxis, Qt::AlignLeft, QString());
    ShortDots = Dots(shortAxis, ShortTime, ShortValue, QStringLiteral("short semi-axis"), ShortColour, 3);
    ShortView = View(shortAxis, "Short semi-axis");

    // The rate day by day, shown once the span covers more than a day.
    QChart* daily = WindowChart(QStringLiteral("Rate day by day (") + PlusMinus + QStringLiteral(" one standard error)"), 13);
    DayTime = Axis(daily, Qt::AlignBottom, QString());
    DayValue = Axis(daily, Qt::AlignLeft, QStringLiteral("rate (") + Degree + QStringLiteral("/h)"));
    DayFit = TLinePieces(daily, DayTime, DayValue, QStringLiteral("measured: fitted rate"), Pen(FitColour, 3));
    DayFoucault = TLinePieces(daily, DayTime, DayValue, QStringLiteral("expected: Foucault"), WideFoucaultPen());
    DayAiry = TLinePieces(daily, DayTime, DayValue, QStringLiteral("expected: Foucault + Airy"), ThinAiryPen());
    daily->legend()->setAlignment(Qt::AlignRight);
    DayBars = TLinePieces(daily, DayTime, DayValue, QString(), Pen(SwingColour, 1.2));
    DayDots = Dots(daily, DayTime, DayValue, QStringLiteral("rate of the day"), SwingColour, 7);
    DailyView = View(daily, "Rate day by day");
    DailyView->hide();

    auto* ellipse = new QHBoxLayout;
    ellipse->addWidget(AmplitudeView);
    ellipse->addWidget(ShortView);
    for (QChartView* v : {AmplitudeView, ShortView, DailyView}) v->setMinimumHeight(90);
    // Everything on a page that scrolls when the window is made smaller than
    // the page's least size (a small screen, the room above the main
    // window's controls).
    auto* page = new QWidget;
    page->setMinimumSize(560, 440);
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFocusPolicy(Qt::NoFocus);
    auto* window = new QVBoxLayout(this);
    window->setContentsMargins(0, 0, 0, 0);
    window->addWidget(scroll);
    auto* all = new QVBoxLayout(page);
    all->addLayout(site);
    all->addWidget(LblSiteSaid);
    all->addWidget(LblLive);
    all->addLayout(figures);
    all->addWidget(LblSwings);
    all->addWidget(LblNote);
    all->addWidget(AngleView, 5);
    all->addLayout(ellipse, 2);
    all->addWidget(DailyView, 3);
    setTabOrder(TbxLatitude, TbxLength);
    setTabOrder(TbxLength, CbxSpan);
    // Esc closes the window, as the close button does; it keeps its place.
    // In a box, Esc puts back the value in force instead.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(close, &QShortcut::activated, this, &QWidget::close);
    resize(820, 860);
    // Small enough to fit beside the main window or above its controls on
    // a small screen; below the page's least size the page scrolls, and its
    // charts and legends stay readable.
    setMinimumSize(420, 300);
}

bool TFrmPrecession::eventFilter(QObject* watched, QEvent* event) {
    auto* box = qobject_cast<QLineEdit*>(watched);
    if (box && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        // The box takes Esc before the window's shortcut would.
        event->accept();
        if (event->type() == QEvent::KeyPress) PutBack(box);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// The value in force back in the box, unmarked, and nothing said of it.
void TFrmPrecession::PutBack(QLineEdit* box) {
    MarkRefused(box, false, ground_);
    (box == TbxLatitude ? refusedLatitude_ : refusedLength_).clear();
    ShowSite(live_.Site());
    box->selectAll();
    Say(std::string());
}

void TFrmPrecession::Take(const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vantorel: %s\n", e.what());
        Say(e.what());
    } catch (...) {
        Say("Precession: unknown error");
    }
}

void TFrmPrecession::Say(const std::string& text) {
    LblSiteSaid->setText(QString::fromStdString(text));
    LblSiteSaid->setVisible(!text.empty());
}

void TFrmPrecession::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // What changed while it was hidden, charts and all, at once.
    chartedFits_.reset();
    Take([this] { Refresh(); });
}

void TFrmPrecession::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) {
        chartedFits_.reset();
        Take([this] { Refresh(); });
    }
}

void TFrmPrecession::Refresh() {
    if (!isVisible() || isMinimized()) return;
    ShowLink();
    const TLivePrecession& live = live_;
    // Every swing moves the note on settling, whether or not it is fitted.
    const bool figures = shownFits_ != live.Fits() || !(shownSite_ == live.Site()) ||
                         shownSwings_ != live.SwingsSinceTalkOn() || shownWaiting_ != live.Waiting();
    const bool charts = ChartsDue(live);
    if (!figures && !charts) {
        // Charts that lag: the timer again, when it woke a little early.
        if (chartedFits_ != live.Fits() && !later_->isActive()) later_->start(ChartsLateIn_ms());
        return;
    }
    if (sinceDraw_.isValid() && sinceDraw_.elapsed() < LeastDrawInterval_ms) {
        // Unless the timer is set earlier already (the charts at the
        // latest, set by the last draw).
        const auto in = static_cast<int>(LeastDrawInterval_ms - sinceDraw_.elapsed());
        if (!later_->isActive() || later_->remainingTime() > in) later_->start(in);
        return;
    }
    Draw(live, charts);
}

bool TFrmPrecession::ChartsDue(const TLivePrecession& live) const {
    if (!chartedFits_ || !(chartedSite_ == live.Site())) return true;
    if (*chartedFits_ == live.Fits()) return false;
    const std::optional<LiveEstimate>& e = live.Estimate();
    // No rate: the charts are emptied, which costs nothing.
    if (!e || !chartedNewest_) return true;
    return e->Result.Swings.back().Time - *chartedNewest_ >= chartEvery_s_ || ChartsLateIn_ms() == 0;
}

int TFrmPrecession::ChartsLateIn_ms() const {
    const auto in = static_cast<qint64>(std::ceil(chartEvery_s_ * 1000)) - sinceChart_.elapsed();
    return static_cast<int>(std::clamp<qint64>(in, 0, std::numeric_limits<int>::max()));
}

void TFrmPrecession::DrawFrom(const TLivePrecession& live, bool Charts) { Draw(live, Charts); }

void TFrmPrecession::Draw(const TLivePrecession& live, bool charts) {
    later_->stop();
    shownFits_ = live.Fits();
    shownSite_ = live.Site();
    shownSwings_ = live.SwingsSinceTalkOn();
    shownWaiting_ = live.Waiting();
    sinceDraw_.start();
    ++draws_;
    const std::optional<LiveEstimate>& e = live.Estimate();
    if (e) {
        DrawFigures(*e, live.Site());
        if (charts) DrawCharts(*e);
    } else {
        DrawNone(live);
        charts = true;
    }
    if (charts) {
        chartedFits_ = live.Fits();
        chartedSite_ = live.Site();
        chartedNewest_ = e ? std::optional(e->Result.Swings.back().Time) : std::nullopt;
        sinceChart_.start();
        ++chartDraws_;
    }
    // Charts that lag the figures are drawn at the latest when due.
    if (chartedFits_ != shownFits_) later_->start(ChartsLateIn_ms());
    if (!live.Site().Latitude_deg)
        SetText(LblNote, QStringLiteral("No latitude, so no Foucault line: type the latitude above, or start with "
                                        "--latitude."));
    else
        SetText(LblNote, QString());
    LblNote->setVisible(!LblNote->text().isEmpty());
}

void TFrmPrecession::DrawNone(const TLivePrecession& live) {
    SetText(LblRate, QStringLiteral("No rate yet"));
    SetText(LblFoucault, QString());
    SetText(LblApart, QString());
    SetText(LblAiry, QString());
    const SiteSettings& site = live.Site();
    SetText(LblSwings, (site.Span == LiveSpan::SinceTalkOn ? QStringLiteral("Since Talk On: ")
                                                           : QStringLiteral("Over the last ") +
                                                                 QString::fromUtf8(LiveSpanName(site.Span)) +
                                                                 QStringLiteral(": ")) +
                           Text(live.Waiting()));
    for (QXYSeries* s : {SwingDots, OutlierDots, LeftOutDots, AmplitudeDots, ShortDots, DayDots}) SetDots(s, {});
    for (TLinePieces* p : {&FitLine, &FoucaultLine, &AiryLine, &DayBars, &DayFit, &DayFoucault, &DayAiry}) p->Set({});
    for (QCategoryAxis* a : {AngleTime, AngleValue, AmplitudeTime, AmplitudeValue, ShortTime, ShortValue}) EmptyAxis(a);
    AngleTime->setTitleText(QStringLiteral("time (UTC)"));
    DailyView->hide();
}

void TFrmPrecession::DrawFigures(const LiveEstimate& e, const SiteSettings& site) {
    const ReportResult& r = e.Result;
    const PrecessionFit& f = r.Fit;

    // The figures, with the decimals the standard error calls for, as the
    // event log and the report give them.
    const int d = f.HasStdError ? RateDecimals(f.StdError_DegPerHour) : 2;
    SetText(LblRate, RateText(f.Rate_DegPerHour, f.HasStdError ? std::optional(f.StdError_DegPerHour) : std::nullopt, d));
    SetText(LblFoucault, r.Foucault_DegPerHour ? "Foucault " + RateText(*r.Foucault_DegPerHour, std::nullopt, d)
                                               : QStringLiteral("Foucault: no latitude"));
    SetText(LblApart, e.SigmasApart    ? Agreement(*e.SigmasApart)
                      : f.HasStdError ? QString()
                                      : QStringLiteral("No standard error yet: too few swings to say how close they are"));
    QString airy;
    if (r.Airy_DegPerHour && r.Foucault_DegPerHour)
        airy = "Foucault + Airy " + RateText(*r.Expected_DegPerHour, std::nullopt, d) + "  (Airy " +
               RateText(*r.Airy_DegPerHour, std::nullopt, d) + ")";
    else if (r.Airy_DegPerHour)
        airy = "Airy " + RateText(*r.Airy_DegPerHour, std::nullopt, d);
    else
        airy = QStringLiteral("No length: no Airy rate");
    SetText(LblAiry, airy);
    const auto fitted = static_cast<long long>(r.Swings.size()) - f.Outliers;
    QString swings = QString::number(fitted) + " swings";
    if (f.Outliers > 0)
        swings += " (and " + QString::number(f.Outliers) + (f.Outliers == 1 ? " outlier)" : " outliers)");
    swings += (site.Span == LiveSpan::SinceTalkOn ? QStringLiteral(" since Talk On, ") : QStringLiteral(" over the last ") +
                                                                                           QString::fromUtf8(LiveSpanName(site.Span)) +
                                                                                           QStringLiteral(", ")) +
              FromTo(r.Swings.front().Time, r.Swings.back().Time);
    swings += "; mean amplitude " + Millimetres(r.MeanLong_mm, false) + ", short semi-axis " +
              Millimetres(r.MeanShort_mm, true);
    SetText(LblSwings, swings);
}

void TFrmPrecession::DrawCharts(const LiveEstimate& e) {
    const ReportResult& r = e.Result;

    // The angle: times as seconds since the span's first midnight, so that
    // the time axis's labels stay while the span moves on.
    const PlotSpan span = SpanOf(r);
    const double base = std::floor(span.Start / 86400) * 86400;
    const double x0 = span.Start - base, x1 = span.End - base;
    QList<QPointF> swingPoints, outlierPoints, leftOutPoints;
    Range angles;
    ForEachAngle(r, base, [&](AngleKind kind, double t, double angle) {
        if (!std::isfinite(angle)) return;
        if (kind != AngleKind::Outlier) angles.Add(angle);
        (kind == AngleKind::Swing ? swingPoints : kind == AngleKind::Outlier ? outlierPoints : leftOutPoints)
            .append(QPointF(t, angle));
    });
    SetDots(SwingDots, DotsOf(std::move(swingPoints), x0, x1));
    SetDots(OutlierDots, DotsOf(std::move(outlierPoints), x0, x1));
    SetDots(LeftOutDots, DotsOf(std::move(leftOutPoints), x0, x1));
    AngleTime->setTitleText("time (UTC), " + LabelTimeAxisDateOnce(AngleTime, base, span.Start, span.End));
    LabelValueAxis(AngleValue, angles.Low, angles.High);
    const std::vector<Stroke> strokes = AngleStrokes(r, base, 2.5);
    FitLine.Set(PiecesOf(strokes, StrokeKind::Fit));
    FoucaultLine.Set(PiecesOf(strokes, StrokeKind::Foucault));
    AiryLine.Set(PiecesOf(strokes, StrokeKind::Airy));

    // The ellipse of the fitted swings.
    QList<QPointF> amplitudes, shorts;
    Range amplitudeRange, shortRange;
    shortRange.Add(0);
    for (const SwingEntry& s : r.Swings) {
        if (s.Amplitude_mm > 0) {
            amplitudes.append(QPointF(s.Time - base, s.Amplitude_mm));
            amplitudeRange.Add(s.Amplitude_mm);
        }
        if (std::isfinite(s.Short_mm)) {
            shorts.append(QPointF(s.Time - base, s.Short_mm));
            shortRange.Add(s.Short_mm);
        }
    }
    SetDots(AmplitudeDots, DotsOf(std::move(amplitudes), x0, x1));
    SetDots(ShortDots, DotsOf(std::move(shorts), x0, x1));
    LabelTimeAxis(AmplitudeTime, base, span.Start, span.End);
    LabelTimeAxis(ShortTime, base, span.Start, span.End);
    LabelValueAxis(AmplitudeValue, amplitudeRange.Low, amplitudeRange.High, SmallChartTicks);
    LabelValueAxis(ShortValue, shortRange.Low, shortRange.High, SmallChartTicks);

    // Day by day.
    if (r.Days.empty()) {
        if (DailyView->isVisible()) DailyView->hide();
        return;
    }
    const double start = r.Days.front().Start, end = r.Days.back().Start + 86400;
    QList<QPointF> days;
    std::vector<std::pair<QPointF, QPointF>> bars;
    Range rates;
    for (const DayRate& day : r.Days) {
        if (!day.Rate_DegPerHour) continue;
        const double at = day.Start + 43200 - start, rate = *day.Rate_DegPerHour;
        days.append(QPointF(at, rate));
        rates.Add(rate);
        if (std::isfinite(day.StdError_DegPerHour)) {
            bars.push_back({QPointF(at, rate - day.StdError_DegPerHour), QPointF(at, rate + day.StdError_DegPerHour)});
            rates.Add(rate - day.StdError_DegPerHour);
            rates.Add(rate + day.StdError_DegPerHour);
        }
    }
    const std::vector<Stroke> levels = RateLevels(r, 0, end - start);
    for (const Stroke& s : levels) rates.Add(s.Pieces.front().first.y());
    SetDots(DayDots, days);
    DayBars.Set(bars);
    DayFit.Set(PiecesOf(levels, StrokeKind::Fit));
    DayFoucault.Set(PiecesOf(levels, StrokeKind::Foucault));
    DayAiry.Set(PiecesOf(levels, StrokeKind::Airy));
    DayTime->setTitleText("day (UTC), " + LabelTimeAxisDateOnce(DayTime, start, start, end));
    LabelValueAxis(DayValue, rates.Low, rates.High, SmallChartTicks);
    if (!DailyView->isVisible()) DailyView->show();
}

void TFrmPrecession::ShowSite(const SiteSettings& site) {
    // A refused box keeps the operator's text, to be put right.
    if (!MarkedRefused(TbxLatitude))
        TbxLatitude->setText(site.Latitude_deg ? Text(SiteNumberText(*site.Latitude_deg)) : QString());
    if (!MarkedRefused(TbxLength))
        TbxLength->setText(site.Length_m ? Text(SiteNumberText(*site.Length_m)) : QString());
    const int index = static_cast<int>(std::find(LiveSpans.begin(), LiveSpans.end(), site.Span) - LiveSpans.begin());
    if (CbxSpan->currentIndex() != index) CbxSpan->setCurrentIndex(index);
}

void TFrmPrecession::TakeNumber(QLineEdit* box) {
    const bool latitude = box == TbxLatitude;
    const QString typed = box->text().trimmed();
    QString& refused = latitude ? refusedLatitude_ : refusedLength_;
    // Leaving a box whose refusal was just said says it no second time.
    if (MarkedRefused(box) && typed == refused) return;
    SiteSettings site = live_.Site();
    std::optional<double>& value = latitude ? site.Latitude_deg : site.Length_m;
    const std::string text = typed.toStdString();
    if (text.empty()) {
        value.reset();
    } else {
        const std::optional<double> v = latitude ? ParseLatitude(text) : ParseLength(text);
        if (!v) {
            // Said beside the box, which stays marked with the text to be
            // put right.
            MarkRefused(box, true, ground_);
            refused = typed;
            const char* name = latitude ? "latitude" : "length";
            Say(std::string(latitude ? "Latitude" : "Length") + ": '" + text.substr(0, 40) + "' is not " +
                (latitude ? LatitudeRange : LengthRange) + "; the " + name + " stays " +
                (value ? SiteNumberText(*value) : std::string("unset")) + " (Esc puts it back)");
            return;
        }
        value = v;
    }
    MarkRefused(box, false, ground_);
    refused.clear();
    Say(std::string());
    Apply(site, latitude ? "latitude" : "length");
}

void TFrmPrecession::TakeSpan(int index) {
    if (index < 0 || index >= static_cast<int>(LiveSpans.size())) return;
    SiteSettings site = live_.Site();
    site.Span = LiveSpans[static_cast<std::size_t>(index)];
    Apply(site, "span");
}

void TFrmPrecession::Apply(const SiteSettings& site, const std::string& what) {
    if (site == live_.Site()) {
        ShowSite(site);  // the same value, written as the file writes it
        return;
    }
    setSite_(site);
    ShowSite(site);
    Draw(live_, true);
    if (sitePath_.empty()) return;
    try {
        WriteSiteSettings(sitePath_, site);
    } catch (const std::exception& e) {
        throw std::runtime_error("The site settings were not saved: " + std::string(e.what()) + "; the new " +
                                 what + " applies to this run only");
    }
}

// While the controller is silent the figures are stale, marked as the main
// window marks them; while Talk is off they are those of the last swings.
void TFrmPrecession::ShowLink() {
    const int link = !panel_.Flags.Talk ? 1 : panel_.Link.ControllerSilent ? 2 : 0;
    if (link == shownLink_) return;
    shownLink_ = link;
    QPalette pal = LblLive->palette();
    pal.setColor(QPalette::Window, link == 2 ? QColor(Qt::red) : QColor(110, 110, 110));
    LblLive->setPalette(pal);
    LblLive->setText(link == 2   ? QStringLiteral("! No reply from controller: the figures are stale")
                     : link == 1 ? QStringLiteral("not talking: the figures are those of the last swings received")
                                 : QString());
    LblLive->setVisible(link != 0);
    const QColor grey(150, 150, 150);
    const std::pair<QLabel*, QColor> figures[] = {{LblRate, FitColour.darker(120)},
                                                  {LblFoucault, FoucaultColour.darker(115)},
                                                  {LblAiry, AiryColour}};
    for (const auto& [label, colour] : figures) {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, link == 2 ? grey : colour);
        label->setPalette(p);
    }
}

}  // namespace vantorel

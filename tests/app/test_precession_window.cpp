// The Precession window: opened from its button beside the Hall sensors'
// figures (one window, raised when open, the main window untouched); after
// minutes of swings from the simulator, run in simulated time in this
// process, its figures and series are the panel's estimate; it draws when
// the estimate is fitted again and not while hidden; a replay fills it as
// the live run did; the site settings typed into it apply at once and are
// saved, a bad text is refused naming its box and changes nothing; made
// without a main window, it goes through the estimate, the site call and the
// guard it is given.
#include "app_fixture.h"

#include "app/u_precession_window.h"
#include "panel/u_site.h"
#include "records/u_errors.h"
#include "report/u_precession.h"
#include "report/u_report_summary.h"
#include "support/virtual_run.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <regex>

using namespace vantorel;

namespace {

std::string Str(const QString& s) { return s.toStdString(); }

TFrmPrecession* OpenPrecession(TFrmMain* form) {
    form->Button(TButton::ButtPrecession)->click();
    return form->PrecessionWindow();
}

int PrecessionWindows() {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) n += dynamic_cast<TFrmPrecession*>(w) != nullptr;
    return n;
}

// Types a text into a box and leaves it, as the operator does.
void Type(QLineEdit* box, const std::string& text) {
    box->setText(QString::fromStdString(text));
    emit box->editingFinished();
}

void PickSpan(TFrmPrecession* w, LiveSpan span) {
    const int index = static_cast<int>(std::find(LiveSpans.begin(), LiveSpans.end(), span) - LiveSpans.begin());
    w->CbxSpan->setCurrentIndex(index);
    emit w->CbxSpan->activated(index);
}

// The y of a two-point line at x.
double LineY(const QLineSeries* s, double x) {
    const QPointF a = s->at(0), b = s->at(1);
    return a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x());
}
double SlopePerHour(const QLineSeries* s) {
    const QPointF a = s->at(0), b = s->at(1);
    return (b.y() - a.y()) / (b.x() - a.x()) * 3600;
}

// ------------------------------------------------ the window and its button

class PrecessionWindowTest : public AppTest {
protected:
    void BeforeFormCreate() override {
        site.Latitude_deg = 48;
        site.Length_m = 4;
        setup.Panel.Site = site;
        sitePath = dir + "/config/vantorel/site.conf";
        setup.SitePath = sitePath;
    }
    SiteSettings SavedSite() const { return ReadSiteSettings(sitePath); }
    const SiteSettings& PanelSite() const { return Panel().Precession().Site(); }

    SiteSettings site;
    std::string sitePath;
};

// The button beside the ellipse's figures opens the one Precession window,
// a window of its own that leaves the main window usable; pressed again it
// raises that window, also after it was closed. The main window keeps its
// size and its page, and the button covers none of its neighbours.
TEST_F(PrecessionWindowTest, TheButtonOpensTheOneWindowAndRaisesItLater) {
    form->show();
    const QRect geometry = form->geometry();
    EXPECT_EQ(form->Page()->size(), QSize(1076, 633));
    EXPECT_EQ(form->Button(TButton::ButtPrecession)->text(), QStringLiteral("Precession..."));
    EXPECT_EQ(form->PrecessionWindow(), nullptr) << "made when first asked for";

    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(w->windowModality(), Qt::NonModal);
    EXPECT_EQ(PrecessionWindows(), 1);
    EXPECT_EQ(OpenPrecession(form), w);
    EXPECT_EQ(PrecessionWindows(), 1) << "pressed again, the same window";
    w->close();
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(OpenPrecession(form), w);
    EXPECT_TRUE(w->isVisible()) << "closed and opened again";
    EXPECT_EQ(PrecessionWindows(), 1);

    EXPECT_EQ(form->geometry(), geometry);
    EXPECT_EQ(form->Page()->size(), QSize(1076, 633));
    const QRect button = form->Button(TButton::ButtPrecession)->geometry();
    EXPECT_EQ(form->Button(TButton::ButtPrecession)->parentWidget(), form->Group(TGroup::GbxHallSensors));
    EXPECT_TRUE(form->Group(TGroup::GbxHallSensors)->rect().contains(button));
    for (QObject* o : form->Group(TGroup::GbxHallSensors)->children()) {
        auto* other = qobject_cast<QWidget*>(o);
        if (!other || other == form->Button(TButton::ButtPrecession) || !other->isVisibleTo(form)) continue;
        EXPECT_FALSE(other->geometry().intersects(button))
            << other->metaObject()->className() << " " << Str(other->accessibleName()) << " under the button";
    }
    // Nothing to show yet: the window says why.
    EXPECT_EQ(Str(w->LblRate->text()), "No rate yet");
    EXPECT_NE(Str(w->LblSwings->text()).find(Panel().Precession().Waiting()), std::string::npos)
        << Str(w->LblSwings->text());
    EXPECT_EQ(w->SwingDots->count(), 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Before the first rate each chart is an empty frame: a plot area of its
// own and axes with a range, which the chart needs to lay them out (with
// none it drew neither frame nor grid and put every axis title at its top
// left corner), and no labels that would stand for nothing.
TEST_F(PrecessionWindowTest, BeforeTheFirstRateTheChartsAreEmptyFrames) {
    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    QApplication::processEvents();
    for (QChartView* view : {w->AngleView, w->AmplitudeView, w->ShortView}) {
        const QRectF plot = view->chart()->plotArea();
        EXPECT_GT(plot.width(), view->width() / 2) << Str(view->accessibleName());
        EXPECT_GT(plot.height(), view->height() / 3) << Str(view->accessibleName());
        // The frame: the time axis's line under the plot area, unlike its
        // empty middle.
        const QImage image = view->grab().toImage();
        const QColor inside = image.pixelColor(plot.center().toPoint());
        int drawn = 0;
        for (int x = qRound(plot.left()) + 2; x < qRound(plot.right()) - 2; ++x)
            for (int dy = -1; dy <= 1; ++dy) {
                if (image.pixelColor(x, qRound(plot.bottom()) + dy) != inside) {
                    ++drawn;
                    break;
                }
            }
        EXPECT_GT(drawn, plot.width() * 0.9) << Str(view->accessibleName()) << ": the time axis's line";
        for (QAbstractAxis* axis : view->chart()->axes()) {
            auto* labelled = qobject_cast<QCategoryAxis*>(axis);
            ASSERT_NE(labelled, nullptr);
            EXPECT_LT(labelled->min(), labelled->max()) << Str(view->accessibleName()) << ": " << Str(axis->titleText());
            for (const QString& label : labelled->categoriesLabels())
                EXPECT_TRUE(label.trimmed().isEmpty()) << Str(view->accessibleName()) << ": " << Str(label);
        }
    }
}

// Latitude, length and span go to the panel's estimate at once and into
// the site settings file, which reads back the same; a number is shown as
// the file writes it, and an emptied box means none.
TEST_F(PrecessionWindowTest, TypedSiteSettingsApplyAtOnceAndAreSaved) {
    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(Str(w->TbxLatitude->text()), "48");
    EXPECT_EQ(Str(w->TbxLength->text()), "4");
    EXPECT_EQ(Str(w->CbxSpan->currentText()), "1 h");
    EXPECT_FALSE(std::filesystem::exists(sitePath)) << "nothing saved before a change";

    Type(w->TbxLatitude, " 47.50 ");
    EXPECT_EQ(PanelSite().Latitude_deg, 47.5);
    EXPECT_EQ(Str(w->TbxLatitude->text()), "47.5");
    EXPECT_EQ(SavedSite(), PanelSite());

    Type(w->TbxLength, "12.25");
    EXPECT_EQ(PanelSite().Length_m, 12.25);
    EXPECT_EQ(SavedSite(), PanelSite());

    const std::vector<std::pair<LiveSpan, const char*>> spans = {
        {LiveSpan::Day, "Span = 24h"}, {LiveSpan::SinceTalkOn, "Span = talk"}, {LiveSpan::SixHours, "Span = 6h"}};
    for (const auto& [span, line] : spans) {
        PickSpan(w, span);
        EXPECT_EQ(PanelSite().Span, span) << line;
        EXPECT_NE(ReadWholeFile(sitePath).find(line), std::string::npos) << ReadWholeFile(sitePath);
    }

    Type(w->TbxLatitude, "");
    EXPECT_FALSE(PanelSite().Latitude_deg);
    EXPECT_EQ(ReadWholeFile(sitePath).find("Latitude"), std::string::npos) << ReadWholeFile(sitePath);
    EXPECT_EQ(SavedSite(), PanelSite());
    // Leaving a box unchanged changes and saves nothing.
    std::filesystem::remove(sitePath);
    Type(w->TbxLength, "12.250");
    EXPECT_FALSE(std::filesystem::exists(sitePath));
    EXPECT_EQ(Str(w->TbxLength->text()), "12.25");
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A text that is no latitude or length is refused inside the window,
// beside its box, naming it, what it must be and what stays: never in the
// program's dialog, which could end the program. The estimate and the file
// keep what they had, the box is marked and keeps the text to be put right,
// leaving it again says nothing more, and a good value takes the mark and
// the words away.
TEST_F(PrecessionWindowTest, ABadLatitudeOrLengthIsRefusedBesideItsBox) {
    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    WriteSiteSettings(sitePath, site);
    const std::string saved = ReadWholeFile(sitePath);
    const QColor ground = w->TbxLatitude->palette().color(QPalette::Base);
    struct Case {
        QLineEdit* box;
        const char* text;
        const char* said;
    };
    const std::vector<Case> cases = {
        {w->TbxLatitude, "91",
         "Latitude: '91' is not a latitude in -90..90 degrees, north positive; the latitude stays 48 (Esc puts it "
         "back)"},
        {w->TbxLatitude, "48,5", "Latitude: '48,5' is not a latitude in -90..90"},
        {w->TbxLatitude, "north", "Latitude: 'north' is not a latitude"},
        {w->TbxLatitude, "-90.5", "Latitude: '-90.5' is not a latitude"},
        {w->TbxLength, "0", "Length: '0' is not a length above 0 and up to 1000 m; the length stays 4"},
        {w->TbxLength, "-4", "Length: '-4' is not a length"},
        {w->TbxLength, "1e4", "Length: '1e4' is not a length"},
        {w->TbxLength, "4 m", "Length: '4 m' is not a length"},
    };
    for (const Case& c : cases) {
        Type(c.box, c.text);
        EXPECT_TRUE(w->LblSiteSaid->isVisible()) << c.text;
        EXPECT_EQ(Str(w->LblSiteSaid->text()).rfind(c.said, 0), 0u) << Str(w->LblSiteSaid->text());
        EXPECT_EQ(PanelSite(), site) << c.text << ": nothing changed";
        EXPECT_EQ(ReadWholeFile(sitePath), saved) << c.text << ": nothing saved";
        EXPECT_TRUE(MarkedRefused(c.box)) << c.text;
        EXPECT_EQ(c.box->palette().color(QPalette::Base), QColor(255, 190, 190)) << c.text;
        EXPECT_EQ(Str(c.box->text()), c.text) << "kept to be put right";
        emit c.box->editingFinished();  // the focus leaves it again
        form->TimerSendTimer();
        EXPECT_TRUE(MarkedRefused(c.box)) << c.text << ": marked until it holds a good value";
        EXPECT_EQ(Str(w->LblSiteSaid->text()).rfind(c.said, 0), 0u) << c.text << ": still said";
        Type(c.box, c.box == w->TbxLatitude ? "48" : "4");
        EXPECT_FALSE(MarkedRefused(c.box)) << c.text;
        EXPECT_EQ(c.box->palette().color(QPalette::Base), ground);
        EXPECT_FALSE(w->LblSiteSaid->isVisible()) << c.text;
    }
    EXPECT_EQ(ReadWholeFile(sitePath), saved) << "the good values were the old ones";
    EXPECT_EQ(form->Guard.Total, 0) << "nothing reached the program's dialog";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Esc in a box puts back the value in force, unmarked, with nothing saved
// or changed, and leaves the window open (that Esc elsewhere closes it is
// tried on a real X server, where the window is active).
TEST_F(PrecessionWindowTest, EscInABoxPutsBackTheValueInForce) {
    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    w->activateWindow();
    for (QLineEdit* box : {w->TbxLatitude, w->TbxLength}) {
        const std::string inForce = Str(box->text());
        Type(box, "abc");
        ASSERT_TRUE(MarkedRefused(box));
        box->setFocus();
        box->setText(QStringLiteral("30"));  // typed, not confirmed
        QTest::keyClick(box, Qt::Key_Escape);
        EXPECT_EQ(Str(box->text()), inForce);
        EXPECT_FALSE(MarkedRefused(box));
        EXPECT_FALSE(w->LblSiteSaid->isVisible());
        EXPECT_TRUE(w->isVisible()) << "Esc in a box closes nothing";
        emit box->editingFinished();  // the focus leaves it
        EXPECT_EQ(PanelSite(), site);
        EXPECT_FALSE(std::filesystem::exists(sitePath)) << "nothing saved";
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// A site file that cannot be written: the change applies to this run and
// the operator is told, in the window, that it was not saved.
TEST_F(PrecessionWindowTest, ASiteThatCannotBeSavedStillAppliesAndSaysSo) {
    std::filesystem::create_directories(dir + "/config");
    WriteWholeFile(dir + "/config/vantorel", "a file where the folder should be\n");
    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    Type(w->TbxLatitude, "-33.9");
    EXPECT_EQ(PanelSite().Latitude_deg, -33.9);
    const std::string said = Str(w->LblSiteSaid->text());
    EXPECT_TRUE(w->LblSiteSaid->isVisible());
    EXPECT_NE(said.find("The site settings were not saved"), std::string::npos) << said;
    EXPECT_NE(said.find("vantorel"), std::string::npos) << said;
    EXPECT_NE(said.find("the new latitude applies to this run only"), std::string::npos) << said;
    EXPECT_FALSE(MarkedRefused(w->TbxLatitude)) << "the value was good";
    EXPECT_TRUE(errors.empty()) << errors.front();
}

// Made-up swings, one every Period seconds on a straight line at Rate
// degrees an hour, as the panel gives them after a Talk On at swing 0: the
// running average (20 %) started from nothing, whose lag behind the line
// grows to its full 4 swings as it settles.
SwingEntry MadeUpSwing(int i, double rate = -11.0, double period = 50) {
    SwingEntry s;
    s.Time = 1'797'000'000 + period * i;
    const double lag = (1 - 0.2) / 0.2 - SettleLag(i + 1, 0.2);
    s.Angle_deg = static_cast<float>(std::remainder(rate / 3600 * period * (i - lag), 360.0));
    s.Amplitude_mm = 200;
    s.Short_mm = 1.5f;
    s.Weight_Percent = 20;
    s.Flags = SwingEntry::Precise;
    return s;
}

// Once the span covers more than a day the rate day by day is drawn: a dot
// per day at its rate and noon, its standard error as a bar, the fitted and
// the expected rates as levels. Thousands of swings are drawn as the least
// and the greatest angle of each column, which hold the least and the
// greatest swing; an outlier is marked as one.
TEST_F(PrecessionWindowTest, TwoDaysOfSwingsShowTheRateDayByDay) {
    TFrmPrecession* w = OpenPrecession(form);
    ASSERT_NE(w, nullptr);
    TLivePrecession live({48, 4, LiveSpan::SinceTalkOn});
    live.TalkOn(MadeUpSwing(0).Time - 1);
    const int swings = 2 * 1728 + 900;  // two and a half days
    for (int i = 0; i < swings; ++i) {
        SwingEntry s = MadeUpSwing(i);
        if (i == 3000) s.Angle_deg = static_cast<float>(std::remainder(s.Angle_deg + 40.0, 360.0));
        live.AddSwing(s);
    }
    ASSERT_TRUE(live.Estimate());
    const ReportResult& r = live.Estimate()->Result;
    ASSERT_GE(r.Days.size(), 3u);
    ASSERT_EQ(r.Fit.Outliers, 1);
    w->DrawFrom(live);

    EXPECT_TRUE(w->DailyView->isVisible());
    std::vector<const DayRate*> rated;
    for (const DayRate& d : r.Days)
        if (d.Rate_DegPerHour) rated.push_back(&d);
    ASSERT_EQ(w->DayDots->count(), static_cast<qsizetype>(rated.size()));
    int bars = 0;
    for (std::size_t k = 0; k < rated.size(); ++k) {
        const QPointF p = w->DayDots->at(static_cast<qsizetype>(k));
        EXPECT_DOUBLE_EQ(p.y(), *rated[k]->Rate_DegPerHour);
        EXPECT_DOUBLE_EQ(p.x(), rated[k]->Start + 43200 - r.Days.front().Start) << "noon of its day";
        bars += std::isfinite(rated[k]->StdError_DegPerHour);
    }
    EXPECT_EQ(w->DayBars.Shown(), bars);
    EXPECT_GT(bars, 0);
    ASSERT_EQ(w->DayFit.Shown(), 1);
    EXPECT_DOUBLE_EQ(w->DayFit.Series().front()->at(0).y(), r.Fit.Rate_DegPerHour);
    EXPECT_EQ(w->DayFoucault.Shown(), 1);
    EXPECT_EQ(w->DayAiry.Shown(), 1);

    double low = 1e300, high = -1e300;
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        if (!r.Fit.Outlier[i]) {
            low = std::min(low, r.Fit.Unwrapped[i]);
            high = std::max(high, r.Fit.Unwrapped[i]);
        }
    const QList<QPointF> dots = w->SwingDots->points();
    EXPECT_LT(dots.size(), static_cast<qsizetype>(r.Swings.size()) / 2) << "columns, not every swing";
    const auto [lowest, highest] =
        std::minmax_element(dots.begin(), dots.end(), [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); });
    EXPECT_DOUBLE_EQ(lowest->y(), low);
    EXPECT_DOUBLE_EQ(highest->y(), high);
    ASSERT_EQ(w->OutlierDots->count(), 1);
    for (QXYSeries* s : {w->SwingDots, w->OutlierDots, w->LeftOutDots})
        for (QLegendMarker* m : w->AngleView->chart()->legend()->markers(s))
            EXPECT_EQ(m->isVisible(), s->count() > 0) << Str(s->name()) << ": in the legend while drawn";

    // Back to the last hour: the day by day goes.
    live.SetSite({48, 4, LiveSpan::Hour});
    w->DrawFrom(live);
    EXPECT_FALSE(w->DailyView->isVisible());
    EXPECT_EQ(w->SwingDots->count(), static_cast<qsizetype>(live.Estimate()->Result.Swings.size()) -
                                         live.Estimate()->Result.Fit.Outliers);
}

// The window needs no main window: made from an estimate, the call that
// changes the site and the panel's state, it draws that estimate once
// shown, hands the operator's site to that call and draws the estimate
// again at once, and says a refused text itself, the call not made.
TEST(PrecessionWindowAlone, DrawsItsEstimateAndGoesThroughItsSiteCallAndGuard) {
    TestApplication();
    TLivePrecession live({48, 4, LiveSpan::SinceTalkOn});
    live.TalkOn(MadeUpSwing(0).Time - 1);
    for (int i = 0; i < 200; ++i) live.AddSwing(MadeUpSwing(i));
    ASSERT_TRUE(live.Estimate());
    std::vector<SiteSettings> asked;
    PanelState state;
    state.Flags.Talk = true;
    TFrmPrecession w(
        live,
        [&](const SiteSettings& s) {
            asked.push_back(s);
            live.SetSite(s);
        },
        state, std::string(), 0);
    EXPECT_EQ(w.parentWidget(), nullptr);
    EXPECT_TRUE(w.isWindow());
    EXPECT_EQ(Str(w.TbxLatitude->text()), "48");
    EXPECT_EQ(Str(w.TbxLength->text()), "4");
    EXPECT_EQ(Str(w.CbxSpan->currentText()), Str(QString::fromUtf8(LiveSpanName(LiveSpan::SinceTalkOn))));
    EXPECT_EQ(w.Draws(), 0) << "nothing drawn while hidden";

    w.show();
    EXPECT_EQ(w.ShownFits(), live.Fits()) << "shown, it draws the estimate it was given";
    EXPECT_EQ(w.ChartedFits(), live.Fits());
    const ReportResult& r = live.Estimate()->Result;
    EXPECT_EQ(w.SwingDots->count(), static_cast<qsizetype>(r.Swings.size()) - r.Fit.Outliers);
    EXPECT_GT(w.SwingDots->count(), 100);

    // South of the equator the plane turns counterclockwise: Foucault's
    // rate goes positive, drawn at once.
    Type(w.TbxLatitude, "-33.9");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], (SiteSettings{-33.9, 4, LiveSpan::SinceTalkOn}));
    EXPECT_EQ(live.Site(), asked[0]);
    EXPECT_EQ(w.ShownFits(), live.Fits());
    EXPECT_EQ(Str(w.LblFoucault->text()).rfind("Foucault +8.3", 0), 0u) << Str(w.LblFoucault->text());
    EXPECT_NEAR(SlopePerHour(w.FoucaultLine.Series().front()), FoucaultRate_DegPerHour(-33.9), 1e-6);
    PickSpan(&w, LiveSpan::Hour);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1], (SiteSettings{-33.9, 4, LiveSpan::Hour}));
    Type(w.TbxLatitude, "-33.90");
    EXPECT_EQ(asked.size(), 2u) << "the same site: no call";
    EXPECT_FALSE(w.LblSiteSaid->isVisible());

    Type(w.TbxLength, "0");
    EXPECT_EQ(Str(w.LblSiteSaid->text()).rfind("Length: '0' is not a length above 0 and up to 1000 m; the length stays 4", 0),
              0u)
        << Str(w.LblSiteSaid->text());
    EXPECT_TRUE(MarkedRefused(w.TbxLength));
    EXPECT_EQ(asked.size(), 2u) << "a refused text changes nothing";
    EXPECT_EQ(live.Site(), asked[1]);
}

class DamagedSiteFile : public PrecessionWindowTest {
protected:
    void BeforeFormCreate() override {
        PrecessionWindowTest::BeforeFormCreate();
        setup.SiteError = sitePath + ", line 2: 'x' is no Key = value; the site settings are not used";
    }
};

// A site file the program could not read is said once, through the guard,
// when the window is made; opening the Precession window says it no more.
TEST_F(DamagedSiteFile, IsSaidOnce) {
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], sitePath + ", line 2: 'x' is no Key = value; the site settings are not used");
    EXPECT_EQ(form->Guard.Total, 1);
    form->show();
    RunFor(50);
    OpenPrecession(form);
    Tick();
    EXPECT_EQ(errors.size(), 1u);
}

// ------------------------------------------ minutes of swings from bobsim

// The window's panel talking to the simulator in this process, on a clock
// of its own: the cycles run as fast as they go.
class SimulatedRun : public AppTest {
protected:
    static constexpr std::int64_t StartUs = 1'797'000'000'000'000;  // 2026-12-11 14:40 UTC

    void BeforeFormCreate() override {
        bobsim::SimConfig config;
        config.physics.latitude_deg = 48;
        config.physics.earthRateScale = 60;
        config.initial.ellipse_m = 0.002;
        sim = std::make_unique<bobsim::Simulator>(config);
        setup.Panel.Port = std::make_unique<SimulatorPort>(*sim, [this] { return static_cast<double>(us - StartUs) / 1e6; });
        setup.Panel.LocalClock = [this] { return LocalReading(us); };
        setup.Panel.UtcClock = [this] { return us; };
        setup.Panel.MonotonicClock = [this] { return us; };
        setup.Panel.Site = site;
        setup.PrecessionChartEvery_s = chartEvery;
    }

    // Seconds of exchange cycles, 100 ms apart on the simulated clock.
    void Run(double seconds) {
        for (auto k = std::llround(seconds * 10); k > 0; --k) {
            us += 100'000;
            form->TimerSendTimer();
        }
    }
    // The window opened, Talk ticked, and seconds of swings run and shown
    // (none: that failed, and the test with it).
    TFrmPrecession* TalkWithTheWindowOpen(double seconds) {
        form->show();
        TFrmPrecession* w = OpenPrecession(form);
        if (w == nullptr) {
            ADD_FAILURE() << "no Precession window";
            return nullptr;
        }
        form->CheckBox(TCheck::CbxTalk)->setChecked(true);
        Run(seconds);
        if (!Caught(w, Panel())) {
            ADD_FAILURE() << "the window never showed the latest fit";
            return nullptr;
        }
        return w;
    }
    // Until the window shows the panel's latest fit.
    static bool Caught(const TFrmPrecession* w, const TPanel& panel) {
        return RunUntil([&] { return w->ShownFits() == panel.Precession().Fits(); });
    }

    SiteSettings site{48, 4, LiveSpan::Hour};
    double chartEvery = 0;  // the charts follow every fit, unless a test says otherwise
    std::unique_ptr<bobsim::Simulator> sim;
    std::int64_t us = StartUs;
};

// After five minutes of swings at 48 degrees north (the Earth sixty times
// as fast), the large figures are the estimate's, written as the event log
// and the report write them; the dots are the fitted swings' unwrapped
// angles; the fitted line has the fitted rate and Foucault's and Foucault +
// Airy's lines their rates, through the fit in the middle of the span.
TEST_F(SimulatedRun, TheFiguresAndSeriesAreTheEstimate) {
    TFrmPrecession* w = TalkWithTheWindowOpen(300);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(errors.empty()) << errors.front();
    const std::optional<LiveEstimate>& e = Panel().Precession().Estimate();
    ASSERT_TRUE(e);
    const ReportResult& r = e->Result;
    const PrecessionFit& f = r.Fit;
    ASSERT_TRUE(f.HasStdError);
    ASSERT_TRUE(r.Foucault_DegPerHour && r.Airy_DegPerHour && e->SigmasApart);
    const int d = RateDecimals(f.StdError_DegPerHour);

    const std::string rate = Str(w->LblRate->text());
    EXPECT_EQ(rate, FormatRate(f.Rate_DegPerHour, d) + " \u00b1 " + FormatError(f.StdError_DegPerHour, d) + " \u00b0/h");
    EXPECT_TRUE(std::regex_match(rate, std::regex("-[0-9]+\\.[0-9]{2,} \u00b1 [0-9]+\\.[0-9]{2,} \u00b0/h"))) << rate;
    EXPECT_EQ(Str(w->LblFoucault->text()), "Foucault " + FormatRate(FoucaultRate_DegPerHour(48), d) + " \u00b0/h");
    EXPECT_EQ(Str(w->LblApart->text()),
              "Agreement: the measured rate differs from the expected one by more than its uncertainty (" +
                  FmtFixed(*e->SigmasApart, 0, 1) + " standard errors apart)");
    EXPECT_EQ(Str(w->LblMeasured->text()), "MEASURED");
    EXPECT_EQ(Str(w->LblExpected->text()), "EXPECTED");
    EXPECT_FALSE(w->LblApart->font().bold()) << "said, not alarmed";
    EXPECT_EQ(Str(w->LblAiry->text()), "Foucault + Airy " + FormatRate(*r.Expected_DegPerHour, d) + " \u00b0/h  (Airy " +
                                           FormatRate(*r.Airy_DegPerHour, d) + " \u00b0/h)");
    const std::string swings = Str(w->LblSwings->text());
    EXPECT_EQ(swings.rfind(std::to_string(r.Swings.size() - static_cast<std::size_t>(f.Outliers)) +
                               " swings over the last 1 h, 2026-12-11 14:4", 0),
              0u)
        << swings;
    EXPECT_FALSE(w->LblNote->isVisible());

    // The dots: each fitted swing's unwrapped angle at its time.
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < r.Swings.size(); ++i)
        if (!f.Outlier[i]) kept.push_back(i);
    ASSERT_EQ(w->SwingDots->count(), static_cast<qsizetype>(kept.size()));
    EXPECT_EQ(w->OutlierDots->count(), f.Outliers);
    ASSERT_GT(kept.size(), 30u);
    const double x0 = w->SwingDots->at(0).x() - r.Swings[kept[0]].Time;
    for (std::size_t k = 0; k < kept.size(); ++k) {
        const QPointF p = w->SwingDots->at(static_cast<qsizetype>(k));
        EXPECT_DOUBLE_EQ(p.y(), f.Unwrapped[kept[k]]) << k;
        EXPECT_NEAR(p.x() - r.Swings[kept[k]].Time, x0, 1e-6) << k;
    }
    EXPECT_EQ(w->LeftOutDots->count(), static_cast<qsizetype>(r.LeftOut.size()));
    std::size_t amplitudes = 0;
    for (const SwingEntry& s : r.Swings) amplitudes += s.Amplitude_mm > 0;
    EXPECT_EQ(w->AmplitudeDots->count(), static_cast<qsizetype>(amplitudes));
    EXPECT_GT(amplitudes, 0u);

    // The lines, one piece per group.
    ASSERT_EQ(f.Groups, 1);
    ASSERT_EQ(w->FitLine.Shown(), 1);
    ASSERT_EQ(w->FoucaultLine.Shown(), 1);
    ASSERT_EQ(w->AiryLine.Shown(), 1);
    const QLineSeries* fit = w->FitLine.Series().front();
    const QLineSeries* foucault = w->FoucaultLine.Series().front();
    const QLineSeries* airy = w->AiryLine.Series().front();
    EXPECT_NEAR(SlopePerHour(fit), f.Rate_DegPerHour, 1e-6 * std::abs(f.Rate_DegPerHour));
    EXPECT_NEAR(SlopePerHour(foucault), *r.Foucault_DegPerHour, 1e-6);
    EXPECT_NEAR(SlopePerHour(airy), *r.Expected_DegPerHour, 1e-6);
    const double first = r.Swings.front().Time, last = r.Swings.back().Time, middle = (first + last) / 2;
    EXPECT_NEAR(fit->at(0).x() - first, x0, 1e-6);
    EXPECT_NEAR(fit->at(1).x() - last, x0, 1e-6);
    for (const QLineSeries* line : {fit, foucault, airy})
        EXPECT_NEAR(LineY(line, middle + x0), f.LineAt(0, middle), 1e-6) << Str(line->name());
    // Foucault's rate (the real Earth's) against the fit over sixty times
    // that: the lines part, and the figures say by how much.
    EXPECT_GT(*e->SigmasApart, 100);
    EXPECT_FALSE(w->DailyView->isVisible()) << "an hour is no day";
}

// The window draws when the estimate was fitted again, never for a cycle
// that brought no new fit, and nothing while it is hidden; shown again it
// draws what it missed at once. Each draw replaces the points of the same
// series.
TEST_F(SimulatedRun, DrawsOnlyANewFitAndNothingWhileHidden) {
    TFrmPrecession* w = TalkWithTheWindowOpen(180);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Panel().Precession().Estimate());
    const QList<QAbstractSeries*> series = w->AngleView->chart()->series();
    const int draws = w->Draws();
    for (int i = 0; i < 5; ++i) form->TimerSendTimer();  // no time passes: no swing, no fit
    RunFor(300);
    EXPECT_EQ(w->Draws(), draws);

    w->hide();
    const std::uint64_t fits = Panel().Precession().Fits();
    Run(60);
    RunFor(300);
    EXPECT_GT(Panel().Precession().Fits(), fits);
    EXPECT_EQ(w->Draws(), draws) << "hidden";
    EXPECT_EQ(w->ShownFits(), fits);

    w->show();
    ASSERT_TRUE(Caught(w, Panel()));
    EXPECT_EQ(w->Draws(), draws + 1) << "what it missed, in one draw";
    EXPECT_EQ(w->AngleView->chart()->series(), series) << "the same series, their points replaced";
    EXPECT_EQ(w->SwingDots->count(),
              static_cast<qsizetype>(Panel().Precession().Estimate()->Result.Swings.size()) -
                  Panel().Precession().Estimate()->Result.Fit.Outliers);
}

// A replay of the run's recording, in a window of its own, fills the
// Precession window as the live run did.
TEST_F(SimulatedRun, AReplayFillsTheWindowAsTheLiveRunDid) {
    TFrmPrecession* live = TalkWithTheWindowOpen(240);
    ASSERT_NE(live, nullptr);
    form->CheckBox(TCheck::CbxTalk)->setChecked(false);
    ASSERT_TRUE(Caught(live, Panel()));
    ASSERT_TRUE(Panel().Precession().Estimate());
    const std::string recording = DataLogPath().substr(0, DataLogPath().size() - 4) + ".rec";
    ASSERT_TRUE(std::filesystem::exists(recording));

    WindowSetup s;
    s.Panel.Folders.ExeDir = dir + "/replay-exe/";
    std::filesystem::create_directories(s.Panel.Folders.ExeDir);
    s.Panel.ReplayPath = recording;
    s.Panel.Speed = 0;
    s.Panel.Site = site;
    s.PrecessionChartEvery_s = chartEvery;
    std::vector<std::string> replayErrors;
    s.ErrorSink = [&](const std::string& text) { replayErrors.push_back(text); };
    std::unique_ptr<TFrmMain> replay(CreateMainWindow(std::move(s)));
    replay->show();
    TFrmPrecession* w = OpenPrecession(replay.get());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(RunUntil([&] { return !replay->TimerSend()->isActive(); })) << "the replay ends";
    ASSERT_TRUE(Caught(w, replay->Panel()));
    EXPECT_TRUE(replayErrors.empty()) << replayErrors.front();
    for (const auto& [a, b] : {std::pair{live->LblRate, w->LblRate}, std::pair{live->LblFoucault, w->LblFoucault},
                               std::pair{live->LblApart, w->LblApart}, std::pair{live->LblAiry, w->LblAiry},
                               std::pair{live->LblSwings, w->LblSwings}})
        EXPECT_EQ(Str(b->text()), Str(a->text())) << Str(a->accessibleName());
    EXPECT_EQ(w->SwingDots->points(), live->SwingDots->points());
}

// The charts lag the figures by up to six seconds: the figures follow every
// fit, the charts once the fitted swings reach six seconds beyond those they
// show, or six seconds after they were drawn; a new span charts at once.
class SimulatedRunChartingLess : public SimulatedRun {
protected:
    SimulatedRunChartingLess() { chartEvery = 6; }
    static double Newest(const TPanel& panel) { return panel.Precession().Estimate()->Result.Swings.back().Time; }
};

TEST_F(SimulatedRunChartingLess, TheChartsFollowEveryFewSecondsOfSwingsTheFiguresEveryFit) {
    TFrmPrecession* w = TalkWithTheWindowOpen(180);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Panel().Precession().Estimate());
    // A new span: the charts at once.
    PickSpan(w, LiveSpan::SixHours);
    EXPECT_EQ(w->ChartedFits(), Panel().Precession().Fits());
    EXPECT_EQ(w->ShownFits(), Panel().Precession().Fits());

    // A swing at a time (some 4 s): the figures show every fit; the charts
    // draw only where the swings reached 6 s beyond the charted ones, or
    // where 6 s may have passed since they drew (a loaded machine).
    double charted = Newest(Panel());
    QElapsedTimer sinceChart;  // started before the charts last drew
    sinceChart.start();
    int steps = 0, chartSteps = 0;
    for (int i = 0; i < 12; ++i) {
        QElapsedTimer step;
        step.start();
        const std::uint64_t fits = Panel().Precession().Fits();
        const int draws = w->Draws(), chartDraws = w->ChartDraws();
        Run(4);
        ASSERT_TRUE(Caught(w, Panel()));
        if (Panel().Precession().Fits() == fits) continue;
        ++steps;
        EXPECT_GT(w->Draws(), draws) << i;
        const double gap = Newest(Panel()) - charted;
        if (w->ChartDraws() > chartDraws) {
            ++chartSteps;
            EXPECT_TRUE(gap >= 6 || sinceChart.elapsed() >= 6000) << i << ": " << gap << " s of swings";
            EXPECT_EQ(w->ChartedFits(), w->ShownFits()) << i;
            charted = Newest(Panel());
            sinceChart = step;
        } else {
            EXPECT_LT(gap, 6) << i;
            EXPECT_NE(w->ChartedFits(), w->ShownFits()) << i;
        }
    }
    EXPECT_GE(steps, 10);
    EXPECT_GE(chartSteps, 2);
    EXPECT_LT(chartSteps, steps);

    // Another span: the charts at once, every fitted swing a dot.
    PickSpan(w, LiveSpan::SinceTalkOn);
    EXPECT_EQ(w->ChartedFits(), Panel().Precession().Fits());
    const auto fitted = [&] {
        const ReportResult& r = Panel().Precession().Estimate()->Result;
        return static_cast<qsizetype>(r.Swings.size()) - r.Fit.Outliers;
    };
    EXPECT_EQ(w->SwingDots->count(), fitted());

    // A swing the charts do not show yet is charted once the window's six
    // seconds have passed, with no further swing.
    const int chartDraws = w->ChartDraws();
    const std::uint64_t fits = Panel().Precession().Fits();
    for (int k = 0; k < 100 && Panel().Precession().Fits() == fits; ++k) Run(0.1);
    ASSERT_GT(Panel().Precession().Fits(), fits);
    ASSERT_TRUE(Caught(w, Panel()));
    ASSERT_TRUE(RunUntil([&] { return w->ChartedFits() == Panel().Precession().Fits(); }));
    EXPECT_EQ(w->ChartDraws(), chartDraws + 1);
    EXPECT_EQ(w->SwingDots->count(), fitted());
}

class SimulatedRunWithoutLatitude : public SimulatedRun {
protected:
    SimulatedRunWithoutLatitude() { site.Latitude_deg.reset(); }
};

// Without a latitude there is no Foucault line and no distance from it, and
// the window says how to set one; typed in, the line is there at once.
TEST_F(SimulatedRunWithoutLatitude, TheWindowSaysHowToSetOneAndDrawsNoFoucaultLine) {
    TFrmPrecession* w = TalkWithTheWindowOpen(240);
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(Panel().Precession().Estimate());
    EXPECT_EQ(Str(w->LblFoucault->text()), "Foucault: no latitude");
    EXPECT_EQ(Str(w->LblApart->text()), "");
    EXPECT_TRUE(w->LblNote->isVisible());
    EXPECT_NE(Str(w->LblNote->text()).find("type the latitude above, or start with --latitude"), std::string::npos)
        << Str(w->LblNote->text());
    EXPECT_EQ(w->FitLine.Shown(), 1);
    for (const TLinePieces* p : {&w->FoucaultLine, &w->AiryLine}) {
        EXPECT_EQ(p->Shown(), 0);
        for (const QLineSeries* s : p->Series()) {
            EXPECT_FALSE(s->isVisible());
            EXPECT_EQ(s->count(), 0);
        }
        for (QLegendMarker* m : w->AngleView->chart()->legend()->markers(p->Series().front()))
            EXPECT_FALSE(m->isVisible()) << "no legend entry for a line not drawn";
    }

    Type(w->TbxLatitude, "95");
    EXPECT_EQ(Str(w->LblSiteSaid->text()).rfind("Latitude: '95' is not a latitude in -90..90 degrees, north positive; "
                                               "the latitude stays unset",
                                               0),
              0u)
        << Str(w->LblSiteSaid->text());
    Type(w->TbxLatitude, "48");
    EXPECT_EQ(w->FoucaultLine.Shown(), 1) << "at once";
    EXPECT_TRUE(w->FoucaultLine.Series().front()->isVisible());
    EXPECT_NEAR(SlopePerHour(w->FoucaultLine.Series().front()), FoucaultRate_DegPerHour(48), 1e-6);
    EXPECT_NE(Str(w->LblFoucault->text()).find("Foucault -11.1"), std::string::npos) << Str(w->LblFoucault->text());
    EXPECT_FALSE(w->LblNote->isVisible());
    EXPECT_FALSE(w->LblSiteSaid->isVisible());
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace

namespace {

// ------------------------------------------------ the window made alone

// The window over an estimate and a panel's state of the test's own,
// talking.
class WindowAlone : public ::testing::Test {
protected:
    WindowAlone() {
        TestApplication();
        state.Flags.Talk = true;
        live.TalkOn(MadeUpSwing(0).Time - 1);
    }
    void Make() {
        w = std::make_unique<TFrmPrecession>(
            live, [this](const SiteSettings& s) { live.SetSite(s); }, state, std::string(), 0);
    }
    // Swings from the next one on until there is an estimate.
    void SwingUntilARate() {
        while (!live.Estimate() && next < 500) live.AddSwing(MadeUpSwing(next++));
        ASSERT_TRUE(live.Estimate());
    }
    // Whether every wrapped label shows its whole text in the room it has.
    static void ExpectWholeTexts(const TFrmPrecession& w) {
        for (QLabel* l : {w.LblRate, w.LblFoucault, w.LblAiry, w.LblApart, w.LblSwings, w.LblSiteSaid, w.LblLive}) {
            if (!l->isVisible()) continue;
            EXPECT_LE(l->heightForWidth(l->width()), l->height()) << Str(l->accessibleName()) << ": " << Str(l->text());
        }
    }

    TLivePrecession live{SiteSettings{48, 4, LiveSpan::SinceTalkOn}};
    PanelState state;
    std::unique_ptr<TFrmPrecession> w;
    int next = 0;
};

// The window keeps the size it opened with, or the one the operator gave
// it down to its least: long texts (a first rate without its standard
// error, a refusal) wrap within it and are shown whole.
TEST_F(WindowAlone, KeepsItsSizeWhateverItsTextsSay) {
    Make();
    w->show();
    QApplication::processEvents();
    for (const QSize size : {w->size(), w->minimumSize()}) {
        w->resize(size);
        QApplication::processEvents();
        SwingUntilARate();
        w->DrawFrom(live);
        Type(w->TbxLatitude, std::string(40, '9'));
        QApplication::processEvents();
        EXPECT_EQ(w->size(), size);
        EXPECT_TRUE(w->LblSiteSaid->isVisible());
        ExpectWholeTexts(*w);
        Type(w->TbxLatitude, "48");
    }
    EXPECT_LE(w->minimumSize().width(), 600) << "fits beside a main window on a small screen";
}

// While the average settles no fit is made, yet the note follows every
// swing.
TEST_F(WindowAlone, TheNoteOnSettlingFollowsEverySwing) {
    Make();
    w->show();
    std::string shown = Str(w->LblSwings->text());
    for (int i = 0; i < 3; ++i) {
        live.AddSwing(MadeUpSwing(next++));
        ASSERT_FALSE(live.Estimate());
        const std::string waiting = live.Waiting();
        w->Refresh();
        EXPECT_TRUE(AppTest::RunUntil(
            [&] { return Str(w->LblSwings->text()).find(waiting) != std::string::npos; }, 5000))
            << Str(w->LblSwings->text()) << " for " << waiting;
        EXPECT_NE(Str(w->LblSwings->text()), shown) << "swing " << i;
        shown = Str(w->LblSwings->text());
    }
}

// The figures are marked as the main window's are: stale, in white on red
// and greyed, while the controller is silent; "not talking" while Talk is
// off; unmarked while it answers.
TEST_F(WindowAlone, SaysWhenItsFiguresAreNotLive) {
    SwingUntilARate();
    Make();
    w->show();
    const QColor shown = w->LblRate->palette().color(QPalette::WindowText);
    EXPECT_FALSE(w->LblLive->isVisible());
    state.Link.ControllerSilent = true;
    w->Refresh();
    EXPECT_TRUE(w->LblLive->isVisible());
    EXPECT_EQ(Str(w->LblLive->text()), "! No reply from controller: the figures are stale");
    EXPECT_EQ(w->LblLive->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_NE(w->LblRate->palette().color(QPalette::WindowText), shown) << "greyed";
    state.Link.ControllerSilent = false;
    state.Flags.Talk = false;
    w->Refresh();
    EXPECT_TRUE(w->LblLive->isVisible());
    EXPECT_EQ(Str(w->LblLive->text()).rfind("not talking", 0), 0u) << Str(w->LblLive->text());
    EXPECT_EQ(w->LblRate->palette().color(QPalette::WindowText), shown);
    state.Flags.Talk = true;
    w->Refresh();
    EXPECT_FALSE(w->LblLive->isVisible());
}

// What the numbers mean: the time axis gives the date once, in its title,
// and times of day on its labels; the two expected lines, which lie on top
// of each other, are drawn one broad and pale, the other thin and dashed
// over it; the legends beside the charts keep every entry readable at the
// window's least size.
TEST_F(WindowAlone, TheChartsSayTheDateOnceAndStayReadableAtTheLeastSize) {
    SwingUntilARate();
    for (int i = 0; i < 200; ++i) live.AddSwing(MadeUpSwing(next++));
    Make();
    w->resize(w->minimumSize());
    w->show();
    QApplication::processEvents();
    const ReportResult& r = live.Estimate()->Result;
    const std::string date = FormatUtc(r.Swings.front().Time).substr(0, 10);
    EXPECT_EQ(Str(w->AngleTime->titleText()), "time (UTC), " + date);
    ASSERT_GE(w->AngleTime->categoriesLabels().size(), 2);
    for (const QString& label : w->AngleTime->categoriesLabels())
        EXPECT_TRUE(std::regex_match(Str(label), std::regex("[0-9]{2}:[0-9]{2}(:[0-9]{2})?"))) << Str(label);

    const QPen foucault = w->FoucaultLine.Series().front()->pen(), airy = w->AiryLine.Series().front()->pen();
    EXPECT_EQ(foucault.style(), Qt::SolidLine);
    EXPECT_NE(airy.style(), Qt::SolidLine);
    EXPECT_GE(foucault.widthF(), 3 * airy.widthF());
    const QList<QAbstractSeries*> order = w->AngleView->chart()->series();
    EXPECT_LT(order.indexOf(w->FoucaultLine.Series().front()), order.indexOf(w->AiryLine.Series().front()))
        << "Foucault + Airy drawn over Foucault";

    QLegend* legend = w->AngleView->chart()->legend();
    const QFontMetrics metrics(legend->font());
    int entries = 0;
    for (QLegendMarker* m : legend->markers()) {
        if (!m->isVisible()) continue;
        ++entries;
        EXPECT_GE(legend->geometry().width(), metrics.horizontalAdvance(m->label()) + 12) << Str(m->label());
    }
    EXPECT_GE(entries, 4);
    EXPECT_GE(legend->geometry().height(), entries * metrics.height()) << "an entry a line";
    EXPECT_GT(w->AngleView->chart()->plotArea().width(), 200);
}

// Where the window opens beside the main window (frames, in screen
// pixels): left where the screen has room, else right, else narrower on the
// wider side, else above the controls over the displays, else where it
// covers the fewest controls; always on the screen.
TEST(PrecessionWindowPlace, BesideTheMainWindowWhereThereIsRoomNeverOverItsControls) {
    const QSize wanted(820, 860), least(560, 440);
    struct Case {
        const char* name;
        QRect area, main;
        QRect expected;
    };
    const Case cases[] = {
        {"room on the left", QRect(0, 0, 1920, 1080), QRect(842, 27, 1080, 660), QRect(14, 27, 820, 860)},
        {"room on the right", QRect(0, 0, 1920, 1080), QRect(0, 27, 1080, 660), QRect(1088, 27, 820, 860)},
        {"narrower on the left", QRect(0, 0, 1920, 1080), QRect(700, 27, 1080, 660), QRect(0, 27, 692, 860)},
        {"above the controls", QRect(0, 0, 1280, 1000), QRect(100, 480, 1080, 520), QRect(229, 0, 820, 480 + 336)},
        {"taller than the screen", QRect(0, 0, 1920, 700), QRect(842, 0, 1076, 680), QRect(14, 0, 820, 700)},
    };
    for (const Case& c : cases) {
        const QRect controls(c.main.left(), c.main.top() + 336, c.main.width(), c.main.height() - 336);
        const QRect at = PlaceBeside(c.main, controls, wanted, least, c.area);
        EXPECT_EQ(at, c.expected) << c.name;
        EXPECT_TRUE(c.area.contains(at)) << c.name;
        EXPECT_FALSE(at.intersects(controls)) << c.name;
    }
    // A 1024 x 768 screen that the main window fills: the least size, in a
    // corner, on the screen.
    const QRect area(0, 0, 1024, 768), main(0, 0, 1024, 768);
    const QRect controls(0, 360, 1024, 408);
    const QRect at = PlaceBeside(main, controls, wanted, least, area);
    EXPECT_EQ(at.size(), least);
    EXPECT_TRUE(area.contains(at));
    EXPECT_EQ(at.top(), 0) << "over the displays rather than the controls";
}

}  // namespace

// Builds the controls of the main window with their places, texts, hints,
// fonts and colours, and initial check states (set before any handler is
// connected, so none runs); then what the keyboard and assistive tools need:
// the Tab order, the focus frame, Enter, and a name for every control.
#include "app/u_main_controls.h"

#include "display/u_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QVBoxLayout>

#include <utility>

namespace vantorel {
namespace {

// Sizes are in pixels, not points, so the text keeps its proportion to controls that are placed in
// pixels, whatever resolution the screen reports. With fixedPitch the style hint lets Qt pick
// another monospaced family when the named one is not installed.
QFont Font(const char* family, int px, bool bold = false, bool fixedPitch = false) {
    QFont f{QString::fromLatin1(family)};
    f.setPixelSize(px);
    f.setBold(bold);
    if (fixedPitch) {
        f.setStyleHint(QFont::Monospace);
        f.setFixedPitch(true);
    }
    return f;
}

// The caption's colour. The Text role stays the style's dark one: the style
// draws a check box's tick with it on the white box.
void SetTextColor(QWidget* w, QColor c) {
    // The palette is copied, changed and set back, because palette() gives a constant reference.
    // setColor without a colour group writes the active, inactive and disabled groups alike, so a
    // disabled caption keeps the same colour.
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

// Makes controls for one group. The widgets are created without a parent and handed to g->Place
// with coordinates counted in that group, so a group can be moved in Build without touching the
// numbers of its controls. Each method returns a plain pointer that its caller stores, or drops in
// the case of the labels.
struct Builder {
    TGroupBox* g;

    // Makes a TEditBox but returns it as QLineEdit, the type in which TMainControls holds its
    // boxes. An editable box with tabStop false can still be typed into after a click, but Tab
    // passes it by.
    QLineEdit* Edit(int x, int y, int w, int h, const char* text, const char* hint, bool readOnly,
                    bool tabStop = true) const {
        auto* e = new TEditBox(QString::fromUtf8(text), g->Background());
        g->Place(e, x, y, w, h);
        // The boxes' texts are Latin: laid out without shaping (kerning and
        // the like), which is most of what a box whose text changes ten
        // times a second costs. Text that needs shaping still gets it.
        QFont font = Font("Sans", 11);
        font.setStyleStrategy(QFont::PreferNoShaping);
        e->setFont(font);
        e->setReadOnly(readOnly);
        // ClickFocus still lets the mouse select and copy the text of a read-only box.
        // KeyboardAndNames later gives StrongFocus back to two of the boxes that come through here
        // with tabStop false.
        if (readOnly || !tabStop) e->setFocusPolicy(Qt::ClickFocus);
        // Null is tested before the first character is read, so both a null hint and "" leave the
        // box without a tooltip.
        if (hint && *hint) e->setToolTip(QString::fromUtf8(hint));
        // After a text is set the cursor stands at its end, which would scroll a text wider than
        // the box to its tail. Position 0 shows the beginning.
        e->setCursorPosition(0);
        return e;
    }
    // The colour and font defaults suit the small white captions on dark groups. A call that wants
    // another font must spell out the colour as well, as CbxTalk and CbxMemo do with Qt::white.
    QCheckBox* Check(int x, int y, int w, int h, const char* caption, const char* hint, bool checked,
                     QColor color = Qt::white, QFont font = Font("Arial", 11)) const {
        auto* c = new QCheckBox(QString::fromUtf8(caption));
        g->Place(c, x, y, w, h);
        c->setFont(font);
        SetTextColor(c, color);
        c->setChecked(checked);
        if (hint && *hint) c->setToolTip(QString::fromUtf8(hint));
        return c;
    }
    // Takes no colour, unlike Check and Label: a button's caption and face stay with the style.
    QPushButton* Button(int x, int y, int w, int h, const char* caption, const char* hint,
                        QFont font = Font("Sans", 11)) const {
        auto* b = new QPushButton(QString::fromUtf8(caption));
        g->Place(b, x, y, w, h);
        b->setFont(font);
        if (hint && *hint) b->setToolTip(QString::fromUtf8(hint));
        return b;
    }
    QLabel* Label(int x, int y, const char* text, QColor color = Qt::white) const {
        auto* l = new QLabel(QString::fromUtf8(text));
        l->setFont(Font("Arial", 11));
        SetTextColor(l, color);
        // A label has no size arguments, so it is measured here. The font must be set first:
        // adjustSize works from the text in the current font, and the width and height it leaves
        // are what Place receives.
        l->adjustSize();
        g->Place(l, x, y, l->width(), l->height());
        return l;
    }
    // A lamp is a label of 10 x 10 pixels whose text is blanks, so its background colour is all it
    // shows. It starts lime, and most hints say what red means.
    QLabel* Lamp(int x, int y, const char* hint) const {
        auto* l = new QLabel(QStringLiteral("     "));
        g->Place(l, x, y, 10, 10);
        l->setFont(Font("Arial", 8));
        // A child widget lets its parent's background show through unless it fills its own.
        // Without this the colour set on the lamp would not appear.
        l->setAutoFillBackground(true);
        SetLampColor(l, clRed);  // forces a palette of its own, then lime
        SetLampColor(l, clLime);
        l->setToolTip(QString::fromUtf8(hint));
        return l;
    }
};

// The place is in the parent's coordinates. Build passes Page for each group, so those numbers are
// page pixels, while the controls inside count from their group.
TGroupBox* NewGroup(QWidget* parent, int x, int y, int w, int h, const char* caption, QColor bg) {
    auto* g = new TGroupBox(parent, QString::fromUtf8(caption), bg);
    g->setGeometry(x, y, w, h);
    return g;
}

}  // namespace

// Meant to run once per window: the pointers have no value before it, and a second run would make
// a second set of controls and a second layout for the same window. The order matters: the page
// before the groups, the groups before their controls, and KeyboardAndNames last. Qt's parent and
// child tree deletes the widgets; the members merely point at them.
void TMainControls::Build(QWidget& Window) {
    // Qt passes this font down to child widgets, except where a control sets its own, as most of
    // those below do.
    Window.setFont(Font("Arial", 13));
    Window.setWindowIcon(ProgramIcon());
    // The window takes the style's selection colour as its background. The changed copy in pal is
    // used again when Page is made, so this has to come first to give both the same colour.
    QPalette pal = Window.palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    Window.setPalette(pal);

    // Every control sits on the page, 1076 x 633 pixels, which also shows
    // the window's surface (the compass). The page fills the window; on a
    // smaller screen the window is smaller and the page scrolls.
    Scroll = new QScrollArea(&Window);
    Scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself from taking the keyboard, so that focus goes to the controls on
    // the page.
    Scroll->setFocusPolicy(Qt::NoFocus);
    // Made without a parent because setWidget below puts the page into the scroll area's viewport
    // and takes ownership of it.
    Page = new TPaintBox(nullptr, pal.color(QPalette::Window));
    Page->SetBoxSize(1076, 633);
    // The area is left at its default of not resizing its widget, so the page keeps 1076 x 633 and
    // scroll bars appear when the viewport is smaller than that.
    Scroll->setWidget(Page);
    auto* fill = new QVBoxLayout(&Window);
    // With the style's usual margins the viewport would be smaller than the window, and a window
    // of exactly the page's size would already need scroll bars.
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(Scroll);
    // The extra room is for the bars. When the window is too short for the page, the vertical bar
    // takes some of the width, and without room to grow the horizontal bar would have to appear
    // too. With a bar 16 pixels thick the limit would be 1092 x 649.
    Window.setMaximumSize(1076 + ScrollBarExtent(), 633 + ScrollBarExtent());

    LinGraph = new TPaintBox(Page, QColor(64, 128, 128));
    LinGraph->move(2, 3);
    LinGraph->SetBoxSize(511, 331);  // a 510 x 330 field with both edges
    LinGraph->setFont(Font("Sans", 8));
    LinGraph->setToolTip(QStringLiteral("Time display of several signals. Time axis = 1 pixel per Half-period"));

    Memo = new QPlainTextEdit(Page);
    // Spans y 3 to 383 and so ends just above the General group, which starts at 387. Its right
    // edge, 848 + 224 = 1072, stays within the page's 1076.
    Memo->setGeometry(848, 3, 224, 381);
    // Read-only bars the user's typing, not the program's: text can still be set or appended in
    // code, and selected and copied with the mouse.
    Memo->setReadOnly(true);
    {
        // Asks the platform for its own fixed-pitch font instead of naming a family, then replaces
        // its size with one in pixels like the other fonts here.
        QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fixed.setPixelSize(13);
        Memo->setFont(fixed);  // the columns line up
    }
    // The logs keep everything; the memo keeps the latest lines only.
    Memo->setMaximumBlockCount(MemoLineLimit);
    Memo->setToolTip(QStringLiteral("CPass CDiff  CApl  TRim_1"));
    Memo->setPlainText(QString());  // one empty line

    // The eight groups tile the page below the displays without overlapping. Check both neighbours
    // when changing a size: Hall Sensors ends at 386 + 127 = 513 and Power starts at 515, while
    // Communication reaches 715 + 358 = 1073 of the page's 1076 pixels.
    GbxTimeDisplay = NewGroup(Page, 2, 336, 509, 48, "Time Display", Qt::black);
    GbxCompass = NewGroup(Page, 512, 336, 327, 48, "Compass", Qt::black);
    GbxParameters = NewGroup(Page, 2, 387, 351, 239, "Parameters", QColor(0, 64, 0));
    GbxStatus = NewGroup(Page, 355, 386, 178, 240, "Status", Qt::black);
    GbxHallSensors = NewGroup(Page, 535, 386, 303, 127, "Hall Sensors", QColor(0, 64, 0));
    GroupBox1 = NewGroup(Page, 535, 515, 176, 114, "Power", QColor(0, 64, 0));
    GbxCommunication = NewGroup(Page, 715, 516, 358, 115, "Communication", QColor(128, 64, 0));
    GbxGeneral = NewGroup(Page, 841, 387, 231, 123, "General", QColor(0, 64, 0));

    // Set to fire every 100 ms, ten times a second, but neither started nor connected here. The
    // window is its parent and deletes it.
    TimerSend = new QTimer(&Window);
    TimerSend->setInterval(100);
    TimerSend->setTimerType(Qt::PreciseTimer);  // a coarse timer drifts by up to 5 %

    {  // Communication
        const Builder b{GbxCommunication};
        TbxOutMessageCount = b.Edit(3, -1, 44, 24, "OutCnt", "Count of outgoing Messages", true);
        TbxOutMessageLength = b.Edit(49, 0, 39, 24, " Len", "Length of outgoing Message", true);
        // Editable, but with tabStop false, and KeyboardAndNames does not put it back into the Tab
        // order: the address is changed after a click.
        TbxArduinoIP = b.Edit(91, -1, 87, 24, "ArduinoIP", "IPv4 Address of Arduino", false, false);
        ButtResetArduino = b.Button(182, -1, 87, 25, "Reset Arduino", "Reset Arduino + hardware", Font("Arial", 13));
        // The starting state of the check boxes comes from InitiallyChecked, keyed by the box's
        // own TCheck value, and not from a literal here. A new check box needs its own entry, and
        // a copied line needs its key changed.
        CbxTalk = b.Check(272, -1, 55, 22, "Talk", "Enable Communication with Bob Control Electronics",
                          InitiallyChecked(TCheck::CbxTalk),
                          Qt::white, Font("Arial", 16, true));
        TbxOutMessage = b.Edit(3, 22, 349, 24, "OutMessage", "Outgoing message as byte values", true);
        TbxInMessageCount = b.Edit(3, 44, 44, 24, "InCnt", "Count of incoming Messages", true);
        TbxInMessageLength = b.Edit(49, 45, 39, 24, "Len", "Length of incoming Message", true);
        TbxStatus = b.Edit(125, 44, 52, 24, "Status", "Status word from InMesage", true);
        TbxFirmwareVersion = b.Edit(280, 45, 72, 24, "FW Version", "Firmware version number", true);
        TbxInMessage = b.Edit(3, 69, 348, 24, "InMessage", "Incoming Message as byte values", true);
        // The captions are separate labels whose pointers are not kept, and nothing ties them to
        // the boxes beside them. Moving a box means moving its label by hand, and the name for
        // assistive tools is given separately in KeyboardAndNames.
        b.Label(91, 51, "Status");
        b.Label(207, 51, "FW Version");
        // Shown while the controller has not answered for a second.
        LblStale = new QLabel(QStringLiteral("!"));
        // Fits into the top right corner: the Talk check box ends at 272 + 55 = 327, and the mark
        // runs from 331 to 351 in a group 358 wide.
        GbxCommunication->Place(LblStale, 331, 0, 20, 20);
        LblStale->setAlignment(Qt::AlignCenter);
        LblStale->setFont(Font("Arial", 16, true));
        LblStale->setAutoFillBackground(true);
        {
            // Built by hand because it needs two colours, a red ground and a white sign. The
            // ground shows because the label fills its own background.
            QPalette mark = LblStale->palette();
            mark.setColor(QPalette::Window, Qt::red);
            mark.setColor(QPalette::WindowText, Qt::white);
            LblStale->setPalette(mark);
        }
        LblStale->setToolTip(QStringLiteral("No reply from controller: the values shown are stale"));
        // A child hidden explicitly stays hidden when its window is shown, so the mark does not
        // flash up at the start. It has to be shown by a call of its own.
        LblStale->hide();
    }
    {  // Parameters
        const Builder b{GbxParameters};
        // The boxes of this group start with literal texts, while Average %, Comment and Scale in
        // other groups take theirs from InitialBoxText.
        TbxMaxDriveWidth = b.Edit(32, 5, 34, 24, "50", "Maximum Drive Pulse Width for automatic Amplitude control", false);
        CbxForceMaximumDriveWidth = b.Check(65, 5, 53, 22, "Force", "Force Maximum Drive Pulsewidth",
                                            InitiallyChecked(TCheck::CbxForceMaximumDriveWidth));
        TbxTDrivePosition = b.Edit(30, 31, 48, 24, "600", "Timing of Center of Drive Pulse", false);
        TbxTMinDriveWidth = b.Edit(30, 56, 34, 24, "11", "Minimum Drive Pulse Width for automatic Amplitude control", false);
        CbxForceMinimumDriveWidth = b.Check(64, 58, 53, 22, "Force", "Force Minimal Drive Pulsewidth",
                                            InitiallyChecked(TCheck::CbxForceMinimumDriveWidth));
        CbxEnableDrive = b.Check(6, 78, 86, 22, "Enable Drive", "Enable Drive Pulses.",
                                 InitiallyChecked(TCheck::CbxEnableDrive));
        ButtChangeParameters = b.Button(6, 120, 118, 22, "Change Parameters", "Send Changed settings to Arduino");
        ButtSetDefaultParameters = b.Button(6, 144, 58, 22, "Defaults", "Set Default parameters");
        ButtReSync = b.Button(67, 144, 48, 22, "Resync", "Send ReSynchronize command ");
        // The empty hint fails the test in Button, so this button gets no tooltip at all.
        ButtOtherHalf = b.Button(6, 168, 65, 22, "Other Half", "");
        // Start of a grid with columns at x 197, 248 and 299. The step of 51 leaves 3 pixels
        // between boxes 48 wide, and the last column ends at 347 in a group 351 wide. Rows step by
        // 24, the height of a box. The two rows above the Plot check boxes are settings; the three
        // below are read-only.
        TbxTStartLookForCenter = b.Edit(197, 18, 48, 24, "18000", "Start Looking for Center Pass", false);
        TbxTStartLookForRim_1 = b.Edit(248, 18, 48, 24, "4000", "Start looking for Rim_1 Pass", false);
        TbxTStartLookForRim_2 = b.Edit(299, 18, 48, 24, "4000", "Start looking for Rim_2 Pass", false);
        TbxTMissedCenter = b.Edit(197, 42, 48, 24, "22000", "Time to decide Bob missed the Center Coil", false);
        TbxTMissedRim_1 = b.Edit(248, 42, 48, 24, "5500", "Time to decide Bob Missed the Rimcoil", false);
        TbxTMissedRim_2 = b.Edit(299, 42, 48, 24, "5500", "Time to decide Bob Missed the Rimcoil", false);
        CbxPlotRim_1 = b.Check(261, 66, 42, 22, "Plot", "", InitiallyChecked(TCheck::CbxPlotRim_1));
        // Has no caption, so 22 pixels are enough for the tick box alone; the caption Plot to its
        // left is read for both. Assistive tools get "Plot Rim_2" from the table in
        // KeyboardAndNames.
        CbxPlotRim_2 = b.Check(308, 66, 22, 22, "", "", InitiallyChecked(TCheck::CbxPlotRim_2));
        TbxTPassCenter = b.Edit(197, 88, 48, 24, "4711", "Time of Last Center Pass", true);
        TbxTPassRim_1 = b.Edit(248, 88, 48, 24, "4711", "Time of last Rim_1 Pass", true);
        TbxTPassRim_2 = b.Edit(299, 88, 48, 24, "12000", "Time of last Rim_2 Pass", true);
        TbxAdcCenter = b.Edit(196, 112, 48, 24, "----", "Actual ADC value from Center Coil", true);
        // One box serves both rim columns, so it stands at 270, between their 248 and 299.
        TbxAdcRim = b.Edit(270, 112, 48, 24, "----", "Actual ADC value from Rim Coil", true);
        TbxPeakCenter = b.Edit(197, 136, 48, 24, "30000", "Peak signal from Center Coil", true);
        TbxPeakRim_1 = b.Edit(248, 136, 48, 24, "12000", "Peak signal  from Rim_1 Pass", true);
        TbxPeakRim_2 = b.Edit(299, 136, 48, 24, "12000", "Peak signal  from Rim_2 Pass", true);
        TbxRimCoilRadius_mm = b.Edit(133, 188, 42, 24, "150", "Radius of Rim Coil. Used for amplitude calculation", false);
        TbxSetPoint_Amplitude_mm =
            b.Edit(248, 188, 51, 24, "230", "Target value in mm for automatic Amplitude Control", false);
        TbxAmplitudeFromRim_mm =
            b.Edit(304, 188, 42, 24, " ", "Amplitude of last Half Swing calculated from Rim_1 Pass", true);
        b.Label(7, 10, "Max ");
        b.Label(7, 33, "Pos");
        b.Label(7, 57, "Min");
        b.Label(202, 0, "Center");
        b.Label(257, 0, "Rim_1");
        b.Label(309, 0, "Rim_2");
        b.Label(147, 18, "StartLook");
        b.Label(150, 42, "Missed");
        b.Label(150, 88, "Actual");
        b.Label(161, 112, "ADC");
        b.Label(161, 136, "Peak");
        b.Label(136, 173, "Radius");
        b.Label(249, 173, "Set_ticks");
        b.Label(308, 173, " Ampl");
    }
    {  // Hall sensors
        const Builder b{GbxHallSensors};
        // The four boxes are laid out like a compass: North and South share x 19, West and East
        // share y 26. Each has its coloured letter beside it.
        TbxNorth = b.Edit(19, 2, 32, 24, " ", "Output of Hall Sensor North", true);
        TbxWest = b.Edit(2, 26, 32, 24, " ", "Output of Hall Sensor West", true);
        TbxEast = b.Edit(38, 26, 32, 24, " ", "Output of Hall Sensor East", true);
        TbxSouth = b.Edit(19, 49, 32, 24, "", "Output of Hall Sensor South", true);
        // c_str() points into the string InitialBoxText returns. Inside this one statement even a
        // temporary string lives until Edit has copied the characters into a QString; a pointer
        // kept in a variable for a later statement could dangle.
        TbxAverageFactor_Percent =
            b.Edit(62, 80, 39, 24,
                   InitialBoxText(TBox::TbxAverageFactor_Percent).c_str(),
                   "< 100 for leaking bucket averaging. 100% = no averaging,", false, false);
        CbxCalibrateHallSensors = b.Check(120, -8, 67, 22, "Calibrate", "Calibration for Hall Sensors",
                                          InitiallyChecked(TCheck::CbxCalibrateHallSensors));
        TbxPosNS = b.Edit(104, 29, 46, 24, " ", "Current Position on North-South axis", true);
        TbxPosEW = b.Edit(104, 55, 46, 24, " ", "Current position on East-West axis", true);
        TbxFarestNS = b.Edit(152, 30, 48, 24, " ", "", true);
        TbxFarestEW = b.Edit(152, 55, 47, 24, " ", "", true);
        TbxPrecessionAngle = b.Edit(248, 10, 48, 24, " ", "Precession Angle", true);
        TbxEllipseLongAxis = b.Edit(249, 34, 46, 24, " ", "Length of Long axis of Ellipse", true);
        TbxEllipseShortAxis = b.Edit(249, 58, 46, 24, " ", "Length of Short axis of Ellipse", true);
        TbxEllipseRatio_Percent = b.Edit(249, 82, 46, 24, " ", "Ratio Short / Long", true);
        ButtPrecession = b.Button(106, 82, 96, 22, "Precession...",
                                  "The live precession rate beside Foucault's, and the pendulum's site");
        b.Label(55, 1, "N", QColor(255, 0, 255));
        b.Label(4, 10, "W", QColor(255, 0, 0));
        b.Label(62, 49, "E", QColor(255, 255, 0));
        b.Label(10, 57, "S", QColor(0, 255, 255));
        b.Label(115, 16, "Pos");
        b.Label(81, 33, "NS");
        b.Label(80, 56, "EW");
        b.Label(160, 16, "Farest");
        b.Label(256, -3, "Ellipse");
        b.Label(212, 16, "Angle");
        b.Label(214, 38, "Long");
        b.Label(212, 62, "Short");
        b.Label(208, 86, "Ratio %");
        b.Label(5, 84, "Average %");
    }
    {  // Status lamps
        const Builder b{GbxStatus};
        // Sixteen lamps in two columns, at x 68 and x 158, with their captions to the left at
        // about 6 and 96. Counted from 0 in this order, Bit10, Bit11 and Bit14 stand at 10, 11 and
        // 14, so keep the order when adding or renaming one.
        LblStatusCenterSeen = b.Lamp(68, 8, "Red when valid Center Pass occurs");
        LblStatusCenterMissed = b.Lamp(68, 26, "Red when Center Pass Missed");
        LblStatusHalfSwing = b.Lamp(68, 44, "One half of the pendulum swing");
        LblStatusHaveSync = b.Lamp(68, 63, "Red when we Have Sync");
        LblStatusSeenRim_1 = b.Lamp(68, 81, "Red when valid Rim_1 Pass occurs");
        LblStatusMissedRim_1 = b.Lamp(68, 98, "Red when Rim_1 Pass Missed");
        LblStatusSeenRim_2 = b.Lamp(68, 117, "Red when valid Rim_2 Pass occurs");
        LblStatusMissedRim_2 = b.Lamp(68, 135, "Red when Rim_2 Pass Missed");
        LblStatusMaxDriveLevel = b.Lamp(158, 9, "Red when the maximum Drive pulse width is used");
        LblStatusMinDriveLevel = b.Lamp(158, 25, "Red when the minimum Drive pulse width is used");
        LblStatusBit10 = b.Lamp(158, 45, "Not in use");
        LblStatusBit11 = b.Lamp(158, 63, "Not in use");
        LblStatusDidResetMyself = b.Lamp(158, 81, "Red when Arduino did a Self-Reset");
        LblStatusDidReSyncMySelf = b.Lamp(158, 99, "Red when a Resync after Centerpass timeout occured");
        LblStatusBit14 = b.Lamp(158, 117, "Not in use");
        LblStatusGeneralError = b.Lamp(158, 135, "Red when General Error");
        ButtClearDidResetMyself =
            b.Button(116, 177, 51, 25, "Clr Self", "Clear Self induced Reset and Resync Flags", Font("Arial", 13));
        b.Label(6, 4, "Center");
        b.Label(6, 22, "Missed");
        b.Label(6, 43, "HalfSwing");
        b.Label(8, 61, "Sync");
        b.Label(6, 80, "Rim_1");
        b.Label(6, 100, "Missed_1");
        b.Label(6, 118, "Rim_2");
        b.Label(6, 135, "Missed_2");
        b.Label(96, 8, "Max Drv");
        b.Label(96, 26, "Min Drv");
        // Dashes mark a lamp that is not in use. As they would tell a listener nothing, the names
        // in KeyboardAndNames give the bit's number instead.
        b.Label(96, 43, "-----");
        b.Label(96, 64, "-----");
        b.Label(96, 81, "Self Reset");
        b.Label(96, 100, "Self Resync");
        b.Label(96, 118, "-----");
        b.Label(96, 137, "Error");
    }
    {  // General
        const Builder b{GbxGeneral};
        TbxCurrentTime = b.Edit(1, 12, 112, 38, "12:23:45", "", false, false);
        // Replaces the whole font that Edit set, its style strategy included. The box is 38 pixels
        // high, where the others are 24, to hold these digits of 24 pixels.
        TbxCurrentTime->setFont(Font("Arial", 24, true));
        TbxLastCleared = b.Edit(116, 11, 112, 38, "", "Last Time the Compass Display was cleared", true);
        TbxLastCleared->setFont(Font("Arial", 24, true));
        CbxMemo = b.Check(139, -19, 70, 22, "Memo", "",
                          InitiallyChecked(TCheck::CbxMemo), Qt::white, Font("Arial", 16, true));
        // Editable and in the Tab order. Enter in this box acts as a click on ButtEnterComment,
        // through the connection made in KeyboardAndNames.
        TbxComment = b.Edit(1, 50, 120, 24, InitialBoxText(TBox::TbxComment).c_str(), "Write a comment here", false);
        ButtEnterComment = b.Button(129, 50, 96, 23, "Enter Comment", "Press to enter the comment into the Logfile");
        TbxLogFileName = b.Edit(1, 74, 120, 24, "LogFileName", "Name of the current LogFile", true);
        ButtNewFileName = b.Button(128, 76, 97, 22, "New File Name", "New Logfile has Date-Timestamp as filename");
        b.Label(6, 0, "Current Time");
        b.Label(133, -1, "Last Cleared");
    }
    {  // Time display
        const Builder b{GbxTimeDisplay};
        // Each of the six check boxes in this group has a caption colour of its own, so a new one
        // should not reuse any of them. White is written out for WidthDrive, though it is also the
        // default.
        CbxShowTdiff = b.Check(3, 8, 45, 22, "Tdiff", "Show Time Difference between halfswings",
                               InitiallyChecked(TCheck::CbxShowTdiff), QColor(255, 255, 0));
        CbxShowAC = b.Check(59, 8, 39, 22, "AC", "Show Signal Amplitude of Central Pass",
                            InitiallyChecked(TCheck::CbxShowAC), QColor(255, 0, 0));
        CbxShowARim = b.Check(104, 8, 71, 22, "Amplitude", "Show Amplitude as calculated from the Rim Pass Time",
                              InitiallyChecked(TCheck::CbxShowARim),
                              QColor(0, 255, 255));
        CbxShowWidthDrive =
            b.Check(189, 8, 77, 22, "WidthDrive", "Show long or short Drive Pulse",
                    InitiallyChecked(TCheck::CbxShowWidthDrive), QColor(255, 255, 255));
        CbxShowPrecessionAngle =
            b.Check(288, 8, 66, 22, "Pr-Angle", "Show Long Axis of Ellipse",
                    InitiallyChecked(TCheck::CbxShowPrecessionAngle), QColor(0, 255, 0));
        CbxShowShortAxis =
            b.Check(368, 8, 73, 22, "Short Axis", "Show Short axis of Ellipse",
                    InitiallyChecked(TCheck::CbxShowShortAxis), QColor(255, 0, 255));
        ButtRefresh = b.Button(451, 1, 47, 22, "Refresh", "Refresh Linear Display");
    }
    {  // Compass
        const Builder b{GbxCompass};
        CbxPersistence = b.Check(8, 5, 82, 22, "Persistence", "Let blips stay on the compass display",
                                 InitiallyChecked(TCheck::CbxPersistence));
        CbxEnlarge = b.Check(96, 5, 61, 22, "Enlarge", "Enlarge scale of Compass Display",
                             InitiallyChecked(TCheck::CbxEnlarge));
        ButtClear = b.Button(176, 1, 36, 22, "Clear", "Clear Compass Display");
        // Made with tabStop false like Average %; KeyboardAndNames puts both back into the Tab
        // order.
        TbxCompassScale = b.Edit(271, -1, 43, 24,
                                 InitialBoxText(TBox::TbxCompassScale).c_str(),
                                 "Scaling of Comass Display", false, false);
        b.Label(240, 5, "Scale");
    }
    {  // Power
        // GroupBox1 is the group captioned Power. Its measuring boxes are read-only and start with
        // a blank.
        const Builder b{GroupBox1};
        TbxV24Cal = b.Edit(48, 13, 48, 24, " ", "Measure 24 Volt supply", true);
        TbxV24Raw = b.Edit(102, 13, 35, 24, " ", "Measure 24 Volt supply Raw", true);
        TbxBatteryVoltage_Volt = b.Edit(48, 38, 48, 24, " ", "Voltage on Battery", true);
        CbxHoldPower = b.Check(102, 37, 46, 22, "Hold", "Hold Power as long as Battery is OK",
                               InitiallyChecked(TCheck::CbxHoldPower));
        TbxBatteryCurrent_mA = b.Edit(48, 64, 48, 24, " ", "Battery Charging Current mA", true);
        CbxChargeBattery = b.Check(101, 61, 60, 22, "Charge", "Charge Battery",
                                   InitiallyChecked(TCheck::CbxChargeBattery));
        b.Label(63, -4, "Cal");
        b.Label(106, -4, "Raw");
        b.Label(5, 12, "V24");
        b.Label(7, 38, "VBatt");
        b.Label(6, 67, "Charge");
    }
    // Has to come last: it reads nearly all the pointers set above, and its search for buttons
    // finds those that exist by now. A button made after this call would not get the Enter filter.
    KeyboardAndNames(Window);
}

// Works on finished controls in four steps: corrects focus policies, chains the Tab order,
// connects Enter, and hands out accessible names. A new control that takes the keyboard needs an
// entry in the order array, and one without a telling caption needs one in the names table too.
void TMainControls::KeyboardAndNames(QWidget& Window) {
    // Read-only boxes, the memo and the display-only boxes are left out of
    // the Tab order; Average % and Scale, which the operator types into, are
    // in it.
    Memo->setFocusPolicy(Qt::ClickFocus);
    // Undoes the ClickFocus that Edit set for tabStop false. StrongFocus accepts both Tab and
    // click; without it these two boxes would be skipped although they are in the order array
    // below.
    TbxAverageFactor_Percent->setFocusPolicy(Qt::StrongFocus);
    TbxCompassScale->setFocusPolicy(Qt::StrongFocus);

    // Tab follows the screen: the groups in reading order (the row under
    // the displays, the middle row, the bottom row, each from left to
    // right), and in each group its controls from the top, a column at a
    // time.
    QWidget* const order[] = {
        // Time Display
        CbxShowTdiff, CbxShowAC, CbxShowARim, CbxShowWidthDrive, CbxShowPrecessionAngle, CbxShowShortAxis,
        ButtRefresh,
        // Compass
        CbxPersistence, CbxEnlarge, ButtClear, TbxCompassScale,
        // Parameters: the drive column, then the grid row by row, then the
        // bottom row
        TbxMaxDriveWidth, CbxForceMaximumDriveWidth, TbxTDrivePosition, TbxTMinDriveWidth,
        CbxForceMinimumDriveWidth, CbxEnableDrive, ButtChangeParameters, ButtSetDefaultParameters, ButtReSync,
        ButtOtherHalf, TbxTStartLookForCenter, TbxTStartLookForRim_1, TbxTStartLookForRim_2, TbxTMissedCenter,
        TbxTMissedRim_1, TbxTMissedRim_2, CbxPlotRim_1, CbxPlotRim_2, TbxRimCoilRadius_mm,
        TbxSetPoint_Amplitude_mm,
        // Status
        ButtClearDidResetMyself,
        // Hall Sensors
        TbxAverageFactor_Percent, ButtPrecession, CbxCalibrateHallSensors,
        // General
        CbxMemo, TbxComment, ButtEnterComment, ButtNewFileName,
        // Power
        CbxHoldPower, CbxChargeBattery,
        // Communication
        ButtResetArduino, CbxTalk,
    };
    // Each call puts the second widget directly after the first, so the pairs must run from front
    // to back: first Tdiff to AC, then AC to Amplitude, and so on. Starting at 1 gives every step
    // a predecessor. Qt wants both widgets in the same window, which is why the controls are
    // placed beforehand.
    for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);

    new TFocusFrame(Page);
    // Enter on a focused button presses it; Enter in the comment box enters
    // the comment.
    auto* enter = new TEnterPresses(&Window);
    // findChildren searches the whole tree below Page, so buttons inside the groups are found
    // without a list to maintain. They share one filter object, which the window owns. A Qt push
    // button by itself answers to Space, and to Enter just in dialogs.
    for (QPushButton* b : Page->findChildren<QPushButton*>()) b->installEventFilter(enter);
    // Going through click() runs whatever is connected to the button's clicked signal, so Enter
    // and the mouse take the same path. click() does nothing on a disabled button, so disabling
    // the button also turns off Enter here.
    QObject::connect(TbxComment, &QLineEdit::returnPressed, ButtEnterComment, &QPushButton::click);

    // Names for assistive tools: a control's caption, or the label it stands
    // under or beside (with the column or row where the label alone is not
    // unique in its group). Buttons and check boxes with a caption of their
    // own are named by it already; their hints are their descriptions.
    const std::pair<QWidget*, const char*> names[] = {
        {LinGraph, "Time display"},
        {Memo, "Memo"},
        {TbxOutMessageCount, "OutCnt"},
        {TbxOutMessageLength, "Out Len"},
        {TbxArduinoIP, "ArduinoIP"},
        {TbxOutMessage, "OutMessage"},
        {TbxInMessageCount, "InCnt"},
        {TbxInMessageLength, "In Len"},
        {TbxStatus, "Status"},
        {TbxFirmwareVersion, "FW Version"},
        {TbxInMessage, "InMessage"},
        {LblStale, "No reply from controller"},
        {TbxMaxDriveWidth, "Max"},
        {CbxForceMaximumDriveWidth, "Force Max"},
        {TbxTDrivePosition, "Pos"},
        {TbxTMinDriveWidth, "Min"},
        {CbxForceMinimumDriveWidth, "Force Min"},
        {TbxTStartLookForCenter, "StartLook Center"},
        {TbxTStartLookForRim_1, "StartLook Rim_1"},
        {TbxTStartLookForRim_2, "StartLook Rim_2"},
        {TbxTMissedCenter, "Missed Center"},
        {TbxTMissedRim_1, "Missed Rim_1"},
        {TbxTMissedRim_2, "Missed Rim_2"},
        {CbxPlotRim_1, "Plot Rim_1"},
        {CbxPlotRim_2, "Plot Rim_2"},
        {TbxTPassCenter, "Actual Center"},
        {TbxTPassRim_1, "Actual Rim_1"},
        {TbxTPassRim_2, "Actual Rim_2"},
        {TbxAdcCenter, "ADC Center"},
        {TbxAdcRim, "ADC Rim"},
        {TbxPeakCenter, "Peak Center"},
        {TbxPeakRim_1, "Peak Rim_1"},
        {TbxPeakRim_2, "Peak Rim_2"},
        {TbxRimCoilRadius_mm, "Radius"},
        {TbxSetPoint_Amplitude_mm, "Set_ticks"},
        {TbxAmplitudeFromRim_mm, "Ampl"},
        {TbxNorth, "N"},
        {TbxWest, "W"},
        {TbxEast, "E"},
        {TbxSouth, "S"},
        {TbxAverageFactor_Percent, "Average %"},
        {TbxPosNS, "Pos NS"},
        {TbxPosEW, "Pos EW"},
        {TbxFarestNS, "Farest NS"},
        {TbxFarestEW, "Farest EW"},
        {TbxPrecessionAngle, "Angle"},
        {TbxEllipseLongAxis, "Long"},
        {TbxEllipseShortAxis, "Short"},
        {TbxEllipseRatio_Percent, "Ratio %"},
        {LblStatusCenterSeen, "Center"},
        {LblStatusCenterMissed, "Missed"},
        {LblStatusHalfSwing, "HalfSwing"},
        {LblStatusHaveSync, "Sync"},
        {LblStatusSeenRim_1, "Rim_1"},
        {LblStatusMissedRim_1, "Missed_1"},
        {LblStatusSeenRim_2, "Rim_2"},
        {LblStatusMissedRim_2, "Missed_2"},
        {LblStatusMaxDriveLevel, "Max Drv"},
        {LblStatusMinDriveLevel, "Min Drv"},
        {LblStatusBit10, "Bit 10, not in use"},
        {LblStatusBit11, "Bit 11, not in use"},
        {LblStatusDidResetMyself, "Self Reset"},
        {LblStatusDidReSyncMySelf, "Self Resync"},
        {LblStatusBit14, "Bit 14, not in use"},
        {LblStatusGeneralError, "Error"},
        {TbxCurrentTime, "Current Time"},
        {TbxLastCleared, "Last Cleared"},
        {TbxComment, "Comment"},
        {TbxLogFileName, "LogFileName"},
        {TbxCompassScale, "Scale"},
        {TbxV24Cal, "V24 Cal"},
        {TbxV24Raw, "V24 Raw"},
        {TbxBatteryVoltage_Volt, "VBatt"},
        {TbxBatteryCurrent_mA, "Charge current"},
    };
    // The accessible name is kept apart from the text, so it stays the same while a box's value
    // changes. Each pointer is used without a null test and must have been set in Build. Names
    // join row and column where needed: the box in row Missed under Rim_1 is "Missed Rim_1". The
    // two Len boxes become "Out Len" and "In Len", and "Charge current" tells the battery box from
    // the Charge check box.
    for (const auto& [widget, name] : names) widget->setAccessibleName(QString::fromUtf8(name));
}

}  // namespace vantorel

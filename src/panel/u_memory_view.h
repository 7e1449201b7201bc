// The panel's view without any toolkit: box texts, lamps, check boxes and
// the memo are kept in memory, the two displays draw into pixel buffers of
// their own, and errors are collected (and, when asked, written to standard
// error). Tests drive the core through it; a window-less run shows nothing
// else.
#pragma once

#include "display/u_raster_canvas.h"
#include "display/u_view.h"

#include <array>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace vantorel {

class TMemoryView : public TPanelView {
public:
    // The size of the window's drawing surface, where the compass sits.
    static constexpr int SurfaceWidth = 1076;
    static constexpr int SurfaceHeight = 633;

    TMemoryView();

    void SetBoxText(TBox box, std::string_view text) override;
    std::string BoxText(TBox box) const override;
    void SetLamp(TLamp lamp, TColor color) override;
    void SetChecked(TCheck check, bool checked) override;
    void AppendMemoLine(std::string_view line) override;
    TCanvas& CompassCanvas() override { return compass_; }
    TCanvas& Canvas() override { return timeDisplay_; }
    // Rectangles include their right and bottom edges: a field from 0,0 to
    // Width,Height needs one pixel more each way, as in the window.
    void SetPaintBoxSize(int Width, int Height) override { timeDisplay_.Resize(Width + 1, Height + 1); }
    void SetTitle(std::string_view title) override { Title.assign(title); }
    void ReportError(const std::string& text) override;
    void SetStale(bool stale) override { Stale = stale; }
    void SetBoxMarked(TBox box, bool marked) override { marked_[static_cast<std::size_t>(box)] = marked; }
    bool Marked(TBox box) const { return marked_[static_cast<std::size_t>(box)]; }

    // What the view shows: a lamp's colour, a check box's state.
    TColor Lamp(TLamp lamp) const;
    bool Checked(TCheck check) const;

    std::string Title;
    bool Stale = false;
    std::deque<std::string> Memo;
    std::vector<std::string> Errors;
    // Called with every error as well, when set (a window-less run writes
    // them to standard error).
    std::function<void(const std::string&)> OnError;

private:
    std::array<std::string, BoxCount> boxes_;
    std::array<TColor, LampCount> lamps_;
    std::array<bool, CheckCount> checks_;
    std::array<bool, BoxCount> marked_{};
    TBufferCanvas compass_;
    TBufferCanvas timeDisplay_;
};

}  // namespace vantorel

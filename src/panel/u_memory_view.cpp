/*
 * Keeps what a panel would show in plain arrays indexed by the enum values, so a getter reads back
 * what its setter last stored.
 */
#include "panel/u_memory_view.h"

namespace vantorel {

// The time display is one pixel until SetPaintBoxSize gives it a size: 300 by 200 makes a buffer
// of 301 by 201.
TMemoryView::TMemoryView()
    : compass_(SurfaceWidth, SurfaceHeight, clBlack), timeDisplay_(1, 1, RGBToColor(64, 128, 128)) {
    for (int i = 0; i < BoxCount; ++i) boxes_[i] = InitialBoxText(static_cast<TBox>(i));
    lamps_.fill(clLime);
    for (int i = 0; i < CheckCount; ++i) checks_[i] = InitiallyChecked(static_cast<TCheck>(i));
}

void TMemoryView::SetBoxText(TBox box, std::string_view text) { boxes_[static_cast<int>(box)].assign(text); }
std::string TMemoryView::BoxText(TBox box) const { return boxes_[static_cast<int>(box)]; }
void TMemoryView::SetLamp(TLamp lamp, TColor color) { lamps_[static_cast<int>(lamp)] = color; }
TColor TMemoryView::Lamp(TLamp lamp) const { return lamps_[static_cast<int>(lamp)]; }
bool TMemoryView::Checked(TCheck check) const { return checks_[static_cast<int>(check)]; }
void TMemoryView::SetChecked(TCheck check, bool checked) { checks_[static_cast<int>(check)] = checked; }
void TMemoryView::AppendMemoLine(std::string_view line) {
    Memo.emplace_back(line);
    // One line in, at most one out: the oldest goes once the limit is passed.
    if (Memo.size() > static_cast<std::size_t>(MemoLineLimit)) Memo.pop_front();
}

void TMemoryView::ReportError(const std::string& text) {
    // Stored first, so the error is kept even if OnError throws.
    Errors.push_back(text);
    if (OnError) OnError(text);
}

}  // namespace vantorel

// A canvas that draws nothing and logs every primitive with the pen and brush
// colours current at the call.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "display/u_canvas.h"

using namespace vantorel;

// An aggregate: the canvas fills it by position, so the order of the fields must stay in step with
// the brace lists in RecordingCanvas.
struct CanvasOp {
    enum Kind { Rect, Line, MoveTo, LineTo };
    Kind kind;
    int x1, y1, x2 = 0, y2 = 0;  // MoveTo/LineTo use x1, y1 only
    TColor pen, brush;
};

inline std::ostream& operator<<(std::ostream& os, const CanvasOp& op) {
    // Indexed by Kind, so the order must match the enum.
    static const char* const names[] = {"Rect", "Line", "MoveTo", "LineTo"};
    os << names[op.kind] << "(" << op.x1 << "," << op.y1;
    if (op.kind == CanvasOp::Rect || op.kind == CanvasOp::Line)
        os << "," << op.x2 << "," << op.y2;
    // Back to decimal at the end, or later numbers on the same stream would print in hex.
    return os << ") pen=" << std::hex << op.pen << " brush=" << op.brush << std::dec;
}

class RecordingCanvas : public TCanvas {
public:
    std::vector<CanvasOp> ops;
    TColor pen = 0x123456;    // neither a drawing colour nor black/white, so
    TColor brush = 0x654321;  // a missing SetPenColor/SetBrushColor shows

    void SetPenColor(TColor color) override { pen = color; }
    void SetBrushColor(TColor color) override { brush = color; }
    void Rectangle(int x1, int y1, int x2, int y2) override {
        ops.push_back({CanvasOp::Rect, x1, y1, x2, y2, pen, brush});
    }
    void Line(int x1, int y1, int x2, int y2) override {
        ops.push_back({CanvasOp::Line, x1, y1, x2, y2, pen, brush});
    }
    // The two zeros stand in for x2 and y2, so that pen and brush land in their own fields.
    void MoveTo(int x, int y) override { ops.push_back({CanvasOp::MoveTo, x, y, 0, 0, pen, brush}); }
    void LineTo(int x, int y) override { ops.push_back({CanvasOp::LineTo, x, y, 0, 0, pen, brush}); }

    // Copies in call order: element i of the result is the i-th primitive of that kind.
    std::vector<CanvasOp> OfKind(CanvasOp::Kind kind) const {
        std::vector<CanvasOp> out;
        for (const CanvasOp& op : ops)
            if (op.kind == kind)
                out.push_back(op);
        return out;
    }
};

struct Pt {
    int x, y;
    bool operator==(const Pt&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Pt& p) {
    return os << "(" << p.x << "," << p.y << ")";
}

// A MoveTo and the LineTos that follow it, in canvas pixels.
struct Polyline {
    TColor pen;
    std::vector<Pt> pts;
};

// Rect and Line entries are skipped and do not end a polyline, so a mixed log can be passed whole.
// The colour kept is the one current at the MoveTo.
inline std::vector<Polyline> Polylines(const std::vector<CanvasOp>& ops) {
    std::vector<Polyline> out;
    for (const CanvasOp& op : ops) {
        if (op.kind == CanvasOp::MoveTo)
            out.push_back({op.pen, {{op.x1, op.y1}}});
        else if (op.kind == CanvasOp::LineTo) {
            // The failure is recorded and the stray LineTo then skipped, since back() on an empty
            // vector is undefined. An ASSERT cannot be used in a function that returns a value.
            EXPECT_FALSE(out.empty()) << "LineTo without MoveTo";
            if (out.empty())
                continue;
            EXPECT_EQ(op.pen, out.back().pen) << "pen changed inside a polyline";
            out.back().pts.push_back({op.x1, op.y1});
        }
    }
    return out;
}

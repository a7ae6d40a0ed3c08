/*
 * Builds the table of named pictures as data: each entry pairs a name, a size and a DPI list with
 * a painter, and nothing is drawn until a caller runs that painter. A painter wraps the context it
 * receives in a short-lived Canvas and hands it to one glyph function, which issues strokes and
 * fills in design units and leaves the mapping to pixels to the context's transform. Shapes are
 * opaque and later calls cover earlier ones, so the order of calls inside a glyph is part of the
 * picture. Glyph functions keep no state between calls; variants come from parameters such as a
 * mirror flag, a sign or a scale.
 */
#include "controls/artwork/Artwork.h"

#include <cmath>

#include "windowsystem/draw/Factory.h"
#include "windowsystem/draw/Geometry.h"

namespace artwork {

namespace {

using draw::ColorF;
using draw::PointF;

// Turns 0 to 255 channels into the 0 to 1 floats of ColorF, opaque unless a is given; 160 becomes
// about 0.627.
constexpr ColorF rgb(int r, int g, int b, int a = 255) {
    return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f};
}

// With 96 DPI as 100 %, these steps are 100, 125, 150, 175, 200, 250 and 300 %. Both lists are
// built during static initialisation, so programPictures must not be called from another file's
// static initialiser.
const std::vector<int> kAllDpis = {96, 120, 144, 168, 192, 240, 288};
// The photo-list pictures use only 100, 200 and 300 %.
const std::vector<int> kSkinDpis = {96, 192, 288};

// Glyph colours of the dark theme: normal icons in the normal text grey, hovered ones white.
constexpr ColorF kNormal = rgb(160, 160, 160);
// The hovered form differs from the normal one in colour alone; both run the same painter.
constexpr ColorF kHot = rgb(255, 255, 255);

/// Pen and brush calls in design units.
class Canvas {
public:
    // One stroke style serves the whole picture: round caps and joins, and no dash array, so lines
    // are solid. The context and factory are held by reference and must outlive the Canvas, which
    // holds because each painter makes it as a local.
    Canvas(draw::DeviceContext& dc, const draw::Ref<draw::Factory>& factory) : _dc(dc), _factory(factory) {
        draw::StrokeStyleProperties p;
        p.startCap = p.endCap = p.dashCap = draw::CapStyle::round;
        p.lineJoin = draw::LineJoin::round;
        draw::StrokeStyle::create(p, nullptr, 0, _round);
    }
    // Makes a new brush for each call. The callers dereference the returned temporary inside the
    // drawing statement, which keeps the brush alive until that statement ends.
    draw::Ref<draw::SolidColorBrush> brush(const ColorF& c) {
        draw::Ref<draw::SolidColorBrush> b;
        _dc.createSolidColorBrush(c, b);
        return b;
    }
    // The round caps add half the width beyond each end: a line from y 8 to y 16 with width 2
    // covers y 7 to 17. Glyph coordinates have to leave room for this.
    void line(PointF a, PointF b, const ColorF& c, float width) {
        _dc.drawLine(a, b, *brush(c), width, _round.get());
    }
    /// A path of points (closed or open), stroked or filled.
    void polygon(std::initializer_list<PointF> points, const ColorF& c, float width, bool closed,
                 bool filled) {
        // The first point is read without a check, so the list needs at least one. It opens the
        // figure, and the remaining points become straight segments.
        auto path = build([&](draw::GeometrySink& s) {
            auto it = points.begin();
            s.beginFigure(*it, filled ? draw::FigureBegin::filled : draw::FigureBegin::hollow);
            for (++it; it != points.end(); ++it)
                s.addLine(*it);
            // The end mode decides whether a stroke also joins the last point to the first.
            s.endFigure(closed ? draw::FigureEnd::closed : draw::FigureEnd::open);
        });
        // A call either fills or strokes, never both, and width is ignored for a fill. A shape
        // that needs both is passed twice with the same points, as folderShape does.
        if (filled)
            _dc.fillGeometry(*path, *brush(c));
        else
            _dc.drawGeometry(*path, *brush(c), width, _round.get());
    }
    /// A cubic curve from a through b1, b2 to b.
    void curve(PointF a, PointF b1, PointF b2, PointF b, const ColorF& c, float width) {
        // A single open figure with one Bezier segment; b1 and b2 pull the curve towards them
        // without lying on it, so extents must be judged from the curve, not from the control
        // points.
        auto path = build([&](draw::GeometrySink& s) {
            s.beginFigure(a, draw::FigureBegin::hollow);
            s.addBezier({b1, b2, b});
            s.endFigure(draw::FigureEnd::open);
        });
        _dc.drawGeometry(*path, *brush(c), width, _round.get());
    }
    // The outline straddles the radius: r 9 with width 2 covers 8 to 10 from the centre. It takes
    // no stroke style, since an ellipse has no ends or corners to round.
    void circle(PointF centre, float r, const ColorF& c, float width, bool filled) {
        const draw::Ellipse e{centre, r, r};
        if (filled)
            _dc.fillEllipse(e, *brush(c));
        else
            _dc.drawEllipse(e, *brush(c), width);
    }
    // Takes the four edges, not a width and height. A radius of 0 gives a square-cornered fill,
    // and width is ignored when filled.
    void rect(float l, float t, float r, float b, float radius, const ColorF& c, float width, bool filled) {
        const draw::RoundedRect rr{{l, t, r, b}, radius, radius};
        if (filled)
            _dc.fillRoundedRectangle(rr, *brush(c));
        else
            _dc.drawRoundedRectangle(rr, *brush(c), width, _round.get());
    }

private:
    // Runs describe between opening and closing the sink, so the path handed back is already
    // complete. The callback has to end the figure it begins; the sink itself is released on
    // return while the path lives on.
    template <typename F> draw::Ref<draw::PathGeometry> build(F&& describe) {
        draw::Ref<draw::PathGeometry> path;
        _factory->createPathGeometry(path);
        std::unique_ptr<draw::GeometrySink> sink;
        path->open(sink);
        describe(*sink);
        sink->close();
        return path;
    }
    // Neither reference owns anything: _factory refers to the caller's Ref and does not keep the
    // factory alive by itself.
    draw::DeviceContext& _dc;
    const draw::Ref<draw::Factory>& _factory;
    draw::Ref<draw::StrokeStyle> _round;
};

// ---- glyphs shared by several pictures (in a 24-unit space, centred at (cx, cy), scaled by k) ----

void questionMark(Canvas& c, float cx, float cy, float k, const ColorF& colour, float width) {
    // The hook's upper arc runs from left to right. Its control points sit 6k above the centre,
    // but the crest reaches only 0.25 × 2.5k + 0.75 × 6k = 5.125k.
    c.curve({cx - 3 * k, cy - 2.5f * k}, {cx - 3 * k, cy - 6 * k}, {cx + 3 * k, cy - 6 * k},
            {cx + 3 * k, cy - 2.5f * k}, colour, width);
    // Starts exactly where the arc ended, then swings back to the centre line and down into the
    // short stem.
    c.curve({cx + 3 * k, cy - 2.5f * k}, {cx + 3 * k, cy - 0.5f * k}, {cx, cy - 0.5f * k}, {cx, cy + 2 * k},
            colour, width);
    // The dot follows the stroke width, not k: width 2 gives radius 1.3, a little wider than the
    // stem.
    c.circle({cx, cy + 5 * k}, width * 0.65f, colour, 0, true);
}

// The dot and stem run from 4.5k above cy to 5k below it, so callers move cy to seat the letter;
// aboutIcon passes 12.5, which puts the dot at y 8 and the stem's end at 17.5.
void letterI(Canvas& c, float cx, float cy, float k, const ColorF& colour, float width) {
    c.circle({cx, cy - 4.5f * k}, width * 0.65f, colour, 0, true);
    c.line({cx, cy - 1 * k}, {cx, cy + 5 * k}, colour, width);
}

void floppy(Canvas& c, const ColorF& colour, float x0, float y0, float s) {
    // Maps 24-unit points to the offset and scaled place. The rect calls below repeat the same
    // mapping by hand because they take edges, and the stroke widths are multiplied by s too, so a
    // smaller floppy keeps its proportions.
    auto P = [&](float x, float y) { return PointF{x0 + x * s, y0 + y * s}; };
    c.polygon({P(4, 4), P(17, 4), P(20, 7), P(20, 20), P(4, 20)}, colour, 2 * s, true, false);
    c.rect(x0 + 8 * s, y0 + 4 * s, x0 + 15 * s, y0 + 9 * s, 0, colour, 0, true);
    c.rect(x0 + 7.5f * s, y0 + 13 * s, x0 + 16.5f * s, y0 + 20 * s, 1 * s, colour, 1.5f * s, false);
}

void undoArrow(Canvas& c, const ColorF& colour, bool mirrored) {
    // Mirrors about x = 12, so the head's tip moves from 4 to 20. Every x must go through it, or
    // the two directions would stop being mirror images.
    auto X = [&](float x) { return mirrored ? 24 - x : x; };
    c.curve({X(19), 19}, {X(19), 12}, {X(15), 9}, {X(9), 9}, colour, 2);
    // The head spans x 4 to 10 and so covers the curve's end at x 9, leaving no gap at the joint.
    c.polygon({{X(4), 9}, {X(10), 4.5f}, {X(10), 13.5f}}, colour, 0, true, true);
}

// ---- button icons ----

void openIcon(Canvas& c, const ColorF& k) {
    c.polygon({{3, 7}, {9, 7}, {11, 9}, {20, 9}, {20, 12}}, k, 2, false, false);
    // An open line that ends on its own second point: it draws the left edge first, then goes
    // round the front flap and back to (3, 19).
    c.polygon({{3, 7}, {3, 19}, {19, 19}, {22, 12}, {7, 12}, {3, 19}}, k, 2, false, false);
}

void saveIcon(Canvas& c, const ColorF& k) {
    floppy(c, k, 0, 0, 1);
}

void saveAsIcon(Canvas& c, const ColorF& k) {
    // At scale 0.85 and offset -1 the body's lower right corner lands at -1 + 20 × 0.85 = 16,
    // which leaves the corner beyond it free for the pencil.
    floppy(c, k, -1, -1, 0.85f);
    c.line({13.5f, 21.5f}, {21.5f, 13.5f}, k, 2.5f);
    c.polygon({{11.5f, 23}, {12.5f, 19.5f}, {15, 22}}, k, 0, true, true);
}

void helpIcon(Canvas& c, const ColorF& k) {
    c.circle({12, 12}, 9, k, 2, false);
    questionMark(c, 12, 12, 0.85f, k, 2);
}

void aboutIcon(Canvas& c, const ColorF& k) {
    c.circle({12, 12}, 9, k, 2, false);
    letterI(c, 12, 12.5f, 1, k, 2);
}

void pluginIcon(Canvas& c, const ColorF& k) {
    // The prongs stop at y 8.5, but their round caps reach 9.5 and so run into the body's top edge
    // at 9.
    c.line({9.5f, 3.5f}, {9.5f, 8.5f}, k, 2);
    c.line({14.5f, 3.5f}, {14.5f, 8.5f}, k, 2);
    c.polygon({{6, 9}, {18, 9}, {18, 13}, {14.5f, 17}, {9.5f, 17}, {6, 13}}, k, 2, true, false);
    c.line({12, 17}, {12, 21}, k, 2);
}

// The helper plug-in's output options: a copy of the layer, a smart filter, the skin mask as output.
void duplicateLayerIcon(Canvas& c, const ColorF& k) {
    c.rect(9.5f, 4.5f, 19.5f, 14.5f, 1, k, 1.5f, false);
    // Drawn second, the solid square covers the part of the outline where the two overlap, x and y
    // from 9.5 to 14.5, and so appears to lie in front.
    c.rect(4.5f, 9.5f, 14.5f, 19.5f, 1, k, 0, true);
}

void smartFilterIcon(Canvas& c, const ColorF& k) {
    c.rect(4.5f, 4.5f, 19.5f, 19.5f, 1, k, 1.5f, false);
    c.polygon({{7.5f, 8}, {16.5f, 8}, {13.5f, 12}, {13.5f, 16.5f}, {10.5f, 17.5f}, {10.5f, 12}}, k, 0, true,
              true);
}

void outputMaskIcon(Canvas& c, const ColorF& k) {
    c.rect(4.5f, 4.5f, 19.5f, 19.5f, 1, k, 1.5f, false);
    c.circle({12, 12}, 4.5f, k, 0, true);
}

/// The frame that marks a selected option.
void selectedFrame(Canvas& c, const ColorF& k) {
    // The stroke covers 0.5 to 1.5 at the left and top, staying inside the 24 units. The option
    // glyphs it is combined with begin at 3.75 including their stroke, so the frame does not touch
    // them.
    c.rect(1, 1, 23, 23, 3, k, 1, false);
}

void presetCreateIcon(Canvas& c, const ColorF& k) {
    c.rect(4, 4, 20, 20, 2, k, 1.5f, false);
    c.line({12, 8}, {12, 16}, k, 2);
    c.line({8, 12}, {16, 12}, k, 2);
}

void presetManageIcon(Canvas& c, const ColorF& k) {
    // Three list rows 5.5 units apart and symmetrical about y 12, each a bullet and a bar.
    for (float y : {6.5f, 12.0f, 17.5f}) {
        c.circle({5.5f, y}, 1.5f, k, 0, true);
        c.line({9, y}, {20, y}, k, 2);
    }
}

void presetResetIcon(Canvas& c, const ColorF& k) {
    c.curve({18.5f, 14}, {17, 19.5f}, {8, 20.5f}, {5, 14.5f}, k, 2);
    // Continues from the first curve's end at (5, 14.5) in nearly the same direction, so the two
    // pieces read as one arc. Moving the shared point means changing both calls.
    c.curve({5, 14.5f}, {3, 9}, {8, 4.5f}, {13, 5.5f}, k, 2);
    c.polygon({{12, 1.5f}, {18, 6}, {11.5f, 9.5f}}, k, 0, true, true);
}

// The follow button's icon (24 units): a rounded blue square with a white lower-case f.
void followIcon(Canvas& c) {
    c.rect(1, 1, 23, 23, 4, rgb(59, 89, 152), 0, true);
    const ColorF white = rgb(255, 255, 255);
    c.curve({13, 23}, {13, 14}, {13, 7}, {18, 6.5f}, white, 3);
    c.line({9.5f, 12.5f}, {18, 12.5f}, white, 2.5f);
}

// ---- message-box icons (32-unit space) ----

void errorIcon(Canvas& c) {
    // The red disc comes first, then the darker rim over its edge, then the cross. The rim of
    // width 1 reaches 14.5 from the centre, that is 1.5 to 30.5 of the 32 units.
    c.circle({16, 16}, 14, rgb(200, 40, 40), 0, true);
    c.circle({16, 16}, 14, rgb(150, 20, 20), 1, false);
    c.line({11, 11}, {21, 21}, rgb(255, 255, 255), 3);
    c.line({21, 11}, {11, 21}, rgb(255, 255, 255), 3);
}

void questionIcon(Canvas& c) {
    c.circle({16, 16}, 14, rgb(40, 110, 200), 0, true);
    c.circle({16, 16}, 14, rgb(25, 80, 160), 1, false);
    questionMark(c, 16, 15.5f, 1.35f, rgb(255, 255, 255), 3);
}

void warningIcon(Canvas& c) {
    // Stroking in the fill's own colour rounds the corners: the round joins reach 1.5 units past
    // the points, so the apex is at y 1.5 and the base at 29.5. The fill that follows closes the
    // inside.
    c.polygon({{16, 3}, {30, 28}, {2, 28}}, rgb(240, 185, 30), 3, true, false);
    c.polygon({{16, 3}, {30, 28}, {2, 28}}, rgb(240, 185, 30), 0, true, true);
    c.line({16, 11}, {16, 19}, rgb(35, 35, 35), 3);
    c.circle({16, 23.5f}, 1.9f, rgb(35, 35, 35), 0, true);
}

void infoIcon(Canvas& c) {
    c.circle({16, 16}, 14, rgb(40, 110, 200), 0, true);
    c.circle({16, 16}, 14, rgb(25, 80, 160), 1, false);
    // Scaled by 1.5 about y 17, the dot lies at 10.25 and the stem runs from 15.5 to 24.5.
    letterI(c, 16, 17, 1.5f, rgb(255, 255, 255), 3);
}

// The product's icon (the toolbar's left end and the main window's icon): a warm tile holding a disc
// of smooth skin with its sheen, and a four-pointed sparkle at the top right.
void productIcon(Canvas& c) {
    c.rect(1.5f, 1.5f, 30.5f, 30.5f, 7, rgb(214, 132, 100), 0, true);
    c.rect(1.5f, 1.5f, 30.5f, 30.5f, 7, rgb(160, 88, 64), 1, false);
    c.circle({14.5f, 17.5f}, 9.5f, rgb(250, 214, 190), 0, true);
    c.circle({11.5f, 14}, 3.5f, rgb(255, 238, 226), 0, true);
    // The eight points alternate between tips 5 units from the centre (23.5, 8.5) and notches 1.5
    // units off it on both axes, which gives the star its narrow waist.
    c.polygon(
        {{23.5f, 3.5f}, {25, 7}, {28.5f, 8.5f}, {25, 10}, {23.5f, 13.5f}, {22, 10}, {18.5f, 8.5f}, {22, 7}},
        rgb(255, 255, 255), 0, true, true);
}

// The colour picker: a pipette from the top right down to its tip at the bottom left, with a plus
// (expand) or a minus (exclude) at the top left.
void pickerIcon(Canvas& c, const ColorF& k, int sign) {
    // A sign of 0 draws the pipette without a mark, a positive one adds a plus and a negative one
    // a minus.
    c.polygon({{14, 6}, {18, 10}, {8, 20}, {5, 21}, {4, 20}, {5, 17}}, k, 1.5f, true, false);
    c.line({16, 4}, {20, 8}, k, 3);
    c.line({12.5f, 5.5f}, {18.5f, 11.5f}, k, 1.5f);
    if (sign != 0)
        c.line({2, 5}, {9, 5}, k, 2);
    // The plus is the minus bar with an upright added; both are centred on (5.5, 5).
    if (sign > 0)
        c.line({5.5f, 1.5f}, {5.5f, 8.5f}, k, 2);
}

// ---- photo-list pictures (85-unit space) ----

constexpr ColorF kFolderBack = rgb(95, 95, 95);
// Lighter than the back so that the front panel stands out, with the outline lighter still.
constexpr ColorF kFolderFront = rgb(130, 130, 130);
constexpr ColorF kFolderLine = rgb(170, 170, 170);

void folderShape(Canvas& c) {
    // Back, front, then outline: the outline repeats the back's points and must come last, or the
    // front panel would cover its inner half.
    c.polygon({{12, 20}, {34, 20}, {40, 27}, {73, 27}, {73, 66}, {12, 66}}, kFolderBack, 0, true, true);
    c.polygon({{12, 34}, {73, 34}, {73, 66}, {12, 66}}, kFolderFront, 0, true, true);
    c.polygon({{12, 20}, {34, 20}, {40, 27}, {73, 27}, {73, 66}, {12, 66}}, kFolderLine, 1.5f, true, false);
}

void folderPicture(Canvas& c) {
    folderShape(c);
}

void upLevelPicture(Canvas& c) {
    folderShape(c);
    const ColorF arrow = rgb(235, 235, 235);
    // Centred on 42.5, half of 85. The shaft's upper cap ends at y 39.5, inside the head that
    // spans 36 to 47.
    c.line({42.5f, 60}, {42.5f, 42}, arrow, 5);
    c.polygon({{42.5f, 36}, {52, 47}, {33, 47}}, arrow, 0, true, true);
}

void filePicture(Canvas& c) {
    const ColorF paper = rgb(200, 200, 200), edge = rgb(150, 150, 150);
    c.polygon({{20, 10}, {53, 10}, {66, 23}, {66, 75}, {20, 75}}, paper, 0, true, true);
    // The turned-down corner, filling the page's cut between (53, 10) and (66, 23) on its inner
    // side; the outline drawn afterwards runs over both.
    c.polygon({{53, 10}, {53, 23}, {66, 23}}, edge, 0, true, true);
    c.polygon({{20, 10}, {53, 10}, {66, 23}, {66, 75}, {20, 75}}, edge, 1.5f, true, false);
    // A small landscape: a sun and two hills.
    c.circle({34, 38}, 5, rgb(120, 120, 120), 0, true);
    c.polygon({{25, 68}, {38, 48}, {48, 61}, {53, 54}, {61, 68}}, rgb(110, 110, 110), 0, true, true);
}

// The hand cursors of the colour strips (resources 1100 and 1102), 32 units square: a white hand with
// a dark outline, its hot spot between the fingers' roots.
void handShape(Canvas& c, bool closed) {
    const ColorF fill = rgb(255, 255, 255), edge = rgb(20, 20, 20);
    // A closed hand shortens the fingers by 6 units at the top; the palm stays in place.
    const float top = closed ? 9.5f : 3.5f;
    // Finger centres, 4 units apart. Each finger is 3.2 wide, so 0.8 remains between neighbours,
    // and the thin separating lines go at centre + 2, the middle of that gap.
    const float fingers[4] = {9.5f, 13.5f, 17.5f, 21.5f};
    // All parts are painted dark and enlarged first, then all again in white at their true size.
    // The border thus follows the outline of the whole hand; finishing one part at a time would
    // leave dark edges where parts overlap.
    for (int pass = 0; pass < 2; ++pass) {
        const bool outline = pass == 0;
        // Rectangles grow by 1.2 on each side, so the palm's 7.5 to 25.5 becomes 6.3 to 26.7. The
        // open thumb is a polygon and is instead stroked 3.6 wide in the dark pass, reaching 1.8
        // past its edge, then filled in the white one.
        const float grow = outline ? 1.2f : 0;
        // Palm.
        c.rect(7.5f - grow, 12.5f - grow, 25.5f + grow, 27.5f + grow, 4 + grow, outline ? edge : fill, 0,
               true);
        // Fingers, the middle ones longest.
        for (int i = 0; i < 4; ++i) {
            // Open, the middle fingers start at 3.5 and the outer ones at 5.5. All end at 17,
            // below the palm's top edge, so they merge with it.
            const float t = top + (i == 0 || i == 3 ? 2.0f : 0.0f);
            c.rect(fingers[i] - 1.6f - grow, t - grow, fingers[i] + 1.6f + grow, 17 + grow, 1.6f + grow,
                   outline ? edge : fill, 0, true);
        }
        // Thumb, folded in when closed.
        if (closed)
            c.rect(4.5f - grow, 15.5f - grow, 10.5f + grow, 19.5f + grow, 2 + grow, outline ? edge : fill, 0,
                   true);
        else
            c.polygon({{8.5f, 20}, {3.5f, 14.5f}, {5.5f, 12.5f}, {10.5f, 17}}, outline ? edge : fill,
                      2.4f + grow, true, !outline);
    }
    // Lines between the fingers.
    for (int i = 0; i < 3; ++i)
        c.line({fingers[i] + 2, top + 4}, {fingers[i] + 2, 16}, rgb(120, 120, 120), 0.6f);
}

// ---- the photo browser's buttons and command icons (24-unit design space) ----

void browserArrowIcon(Canvas& c, const ColorF& k, bool forward) {
    // The points describe the back arrow; forward mirrors them about x = 12. The shaft starts
    // inside the head, so the joint is covered.
    auto X = [&](float x) { return forward ? 24 - x : x; };
    c.line({X(6), 12}, {X(19), 12}, k, 2.5f);
    c.polygon({{X(4), 12}, {X(11), 5}, {X(11), 19}}, k, 0, true, true);
}

void browserUpLevelIcon(Canvas& c, const ColorF& k) {
    c.line({12, 20}, {12, 8}, k, 2.5f);
    c.polygon({{12, 3}, {19, 11}, {5, 11}}, k, 0, true, true);
}

void browserBrowseIcon(Canvas& c, const ColorF& k) {
    c.polygon({{3, 6}, {9, 6}, {11, 8}, {21, 8}, {21, 19}, {3, 19}}, k, 2, true, false);
    for (float x : {8.0f, 12.0f, 16.0f})
        c.circle({x, 14}, 1.3f, k, 0, true);
}

void browserRenameIcon(Canvas& c, const ColorF& k) {
    c.polygon({{5, 19}, {6, 14.5f}, {16.5f, 4}, {20, 7.5f}, {9.5f, 18}}, k, 2, true, false);
    c.line({14, 6.5f}, {17.5f, 10}, k, 1.5f);
}

void browserDeleteIcon(Canvas& c, const ColorF& k) {
    c.line({4, 6}, {20, 6}, k, 2);
    c.line({9.5f, 6}, {10, 3.5f}, k, 1.5f);
    c.line({14.5f, 6}, {14, 3.5f}, k, 1.5f);
    c.polygon({{6, 8}, {18, 8}, {17, 21}, {7, 21}}, k, 2, true, false);
    c.line({10, 11}, {10, 18}, k, 1.5f);
    c.line({14, 11}, {14, 18}, k, 1.5f);
}

void browserRotateIcon(Canvas& c, const ColorF& k, bool right) {
    // The base drawing turns left and right mirrors it, so the two icons cannot drift apart.
    auto X = [&](float x) { return right ? 24 - x : x; };
    c.curve({X(17), 19}, {X(22), 14}, {X(19), 5}, {X(12), 5}, k, 2.2f);
    // The control points on both sides of (12, 5) share its y, so the two curves join without a
    // kink.
    c.curve({X(12), 5}, {X(8), 5}, {X(5.5f), 7.5f}, {X(5), 10}, k, 2.2f);
    c.polygon({{X(1.5f), 9}, {X(9), 9}, {X(5), 15}}, k, 0, true, true);
}

// A button picture in its normal and hovered forms.
void addButton(std::vector<Picture>& out, const std::string& name, void (*paint)(Canvas&, const ColorF&)) {
    // Appends two entries, the normal one first: "open" gives icon_btn_open and icon_btn_open_hot.
    // Size and design space are both 24, so one unit is one pixel at 96 DPI.
    for (bool hot : {false, true}) {
        const ColorF colour = hot ? kHot : kNormal;
        // The closure copies the function pointer and the colour, so it stays valid after this
        // function and its loop have ended.
        out.push_back({"icon_btn_" + name + (hot ? "_hot" : ""), 24, 24, kAllDpis,
                       [paint, colour](draw::DeviceContext& dc, const draw::Ref<draw::Factory>& f) {
                           Canvas c(dc, f);
                           paint(c, colour);
                       }});
    }
}

// A 16-pixel icon in its normal and hovered forms ("icon_" + name and "icon_" + name + "_hot").
void addSmallIcon(std::vector<Picture>& out, const std::string& name, void (*paint)(Canvas&, const ColorF&)) {
    for (bool hot : {false, true}) {
        const ColorF colour = hot ? kHot : kNormal;
        // The 24-unit drawing is shown at 16 pixels, so a unit is 2/3 of a pixel at 96 DPI and a
        // stroke of 2 comes to about 1.33 pixels.
        out.push_back({"icon_" + name + (hot ? "_hot" : ""), 16, 24, kAllDpis,
                       [paint, colour](draw::DeviceContext& dc, const draw::Ref<draw::Factory>& f) {
                           Canvas c(dc, f);
                           paint(c, colour);
                       }});
    }
}

// For pictures with fixed colours: one entry and no hovered form. The design space equals the
// size, so a 32-pixel icon must be drawn in 32 units and an 85-pixel one in 85.
void addPicture(std::vector<Picture>& out, const std::string& name, int size, const std::vector<int>& dpis,
                void (*paint)(Canvas&)) {
    out.push_back({name, size, static_cast<float>(size), dpis,
                   [paint](draw::DeviceContext& dc, const draw::Ref<draw::Factory>& f) {
                       Canvas c(dc, f);
                       paint(c);
                   }});
}

} // namespace

// Builds a new list on each call. Names are not checked for duplicates, so a new entry needs a
// name of its own, counting the added prefix and the _hot suffix.
std::vector<Picture> programPictures() {
    std::vector<Picture> pictures;
    addButton(pictures, "open", openIcon);
    addButton(pictures, "save", saveIcon);
    addButton(pictures, "save_as", saveAsIcon);
    // The painter parameter is a plain function pointer, so a variant is fixed through a lambda
    // without captures; one that captured would not convert.
    addButton(pictures, "undo", [](Canvas& c, const ColorF& k) { undoArrow(c, k, false); });
    addButton(pictures, "redo", [](Canvas& c, const ColorF& k) { undoArrow(c, k, true); });
    addButton(pictures, "help", helpIcon);
    addButton(pictures, "about", aboutIcon);
    addButton(pictures, "plugin", pluginIcon);
    addButton(pictures, "duplicate_layer", duplicateLayerIcon);
    // The selected form is the same glyph in the same colour with the frame added, so a change to
    // the glyph reaches both.
    addButton(pictures, "duplicate_layer_selected", [](Canvas& c, const ColorF& k) {
        selectedFrame(c, k);
        duplicateLayerIcon(c, k);
    });
    addButton(pictures, "smart_filter", smartFilterIcon);
    addButton(pictures, "smart_filter_selected", [](Canvas& c, const ColorF& k) {
        selectedFrame(c, k);
        smartFilterIcon(c, k);
    });
    addButton(pictures, "output_mask", outputMaskIcon);
    addButton(pictures, "output_mask_selected", [](Canvas& c, const ColorF& k) {
        selectedFrame(c, k);
        outputMaskIcon(c, k);
    });
    addButton(pictures, "preset_create", presetCreateIcon);
    addButton(pictures, "preset_manage", presetManageIcon);
    addButton(pictures, "preset_reset", presetResetIcon);
    addPicture(pictures, "icon_fb_24", 24, kAllDpis, followIcon);
    addPicture(pictures, "icon_toppanel_icon", 32, kAllDpis, productIcon);
    addButton(pictures, "colorpicker_22", [](Canvas& c, const ColorF& k) { pickerIcon(c, k, 0); });
    addButton(pictures, "colorpicker_plus_22", [](Canvas& c, const ColorF& k) { pickerIcon(c, k, 1); });
    addButton(pictures, "colorpicker_minus_22", [](Canvas& c, const ColorF& k) { pickerIcon(c, k, -1); });
    addPicture(pictures, "icon_msg_error", 32, kAllDpis, errorIcon);
    addPicture(pictures, "icon_msg_question", 32, kAllDpis, questionIcon);
    addPicture(pictures, "icon_msg_warning", 32, kAllDpis, warningIcon);
    addPicture(pictures, "icon_msg_info", 32, kAllDpis, infoIcon);
    addPicture(pictures, "cursor_1100", 32, kAllDpis, [](Canvas& c) { handShape(c, false); });
    addPicture(pictures, "cursor_1102", 32, kAllDpis, [](Canvas& c) { handShape(c, true); });
    // addSmallIcon prefixes only "icon_", so the "btn_" belongs in the name here: the result is
    // icon_btn_browser_back.
    addSmallIcon(pictures, "btn_browser_back",
                 [](Canvas& c, const ColorF& k) { browserArrowIcon(c, k, false); });
    addSmallIcon(pictures, "btn_browser_forward",
                 [](Canvas& c, const ColorF& k) { browserArrowIcon(c, k, true); });
    addSmallIcon(pictures, "btn_browser_uplevel", browserUpLevelIcon);
    addSmallIcon(pictures, "btn_browser_browse", browserBrowseIcon);
    addSmallIcon(pictures, "browser_cmd_rename", browserRenameIcon);
    addSmallIcon(pictures, "browser_cmd_delete", browserDeleteIcon);
    addSmallIcon(pictures, "browser_cmd_rotatel",
                 [](Canvas& c, const ColorF& k) { browserRotateIcon(c, k, false); });
    addSmallIcon(pictures, "browser_cmd_rotater",
                 [](Canvas& c, const ColorF& k) { browserRotateIcon(c, k, true); });
    addPicture(pictures, "skin_photolist_folder", 85, kSkinDpis, folderPicture);
    addPicture(pictures, "skin_photolist_uplevel", 85, kSkinDpis, upLevelPicture);
    addPicture(pictures, "skin_photolist_file", 85, kSkinDpis, filePicture);
    return pictures;
}

} // namespace artwork

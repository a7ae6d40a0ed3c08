#pragma once
// The portrait-size gauge's model: its value and the pictogram of a standing person whose head diameter
// is the value times the gauge's smaller side.

/// A line of the pictogram, drawn with round caps.
struct FigureLine {
    float x0, y0, x1, y1;
    float width;
};

/// The pictogram in content coordinates.
struct PortraitFigure {
    float headCentreX, headCentreY, headDiameter;
    float bodyLeft, bodyTop, bodyRight, bodyBottom;
    FigureLine arms[2];
    FigureLine legs[2];
};

/// The pictogram for a content area of width x height and a portrait size p (0.05 .. 1): the whole figure
/// centred when it fits in 0.8 of the smaller side, else the head kept in view.
PortraitFigure LayoutPortraitFigure(float width, float height, float p);

/// The gauge's value, kept within 0.05 .. 1.
class CPortraitSizeValue {
public:
    /// Clamps and stores the value; false when it equals the stored one (nothing to redraw).
    bool SetPortraitSize(double value);
    double PortraitSize() const { return m_value; }

private:
    double m_value = 0.5;
};

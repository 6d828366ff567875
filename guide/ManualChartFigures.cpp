/*
 * Draws the manual's figures that are built around a level or frequency scale: the input level
 * bar, the response before and after correction, and the crossover slopes. The two response
 * figures describe their plot with a ResponseChart and send every point through responseX() and
 * responseY(), so grid, curves and markers share one mapping. The curves are computed from
 * formulas on each call, not from measurements, and nothing is stored between calls. Later drawing
 * covers earlier drawing, which is why the order runs from background and grid to curves and then
 * border or markers.
 */
#include "guide/ManualChartFigures.h"

#include "guide/ManualFigures.h"

#include <cmath>

namespace
{
juce::String utf8 (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// One coloured stretch of the input level bar. The levels are in dBFS, the colour is ARGB, and the
// label holds UTF-8 bytes that must go through utf8() before drawing.
struct LevelZone
{
    float from, to;
    juce::uint32 colour;
    const char* label;
};

// Each zone starts where the one before it ends, and together they span the -60 to 0 range of the
// bar's axis, so the bar shows no holes.
const LevelZone inputLevelZones[] = {{-60.0f, -30.0f, 0xffff453a, "너무 낮음"},
                                     {-30.0f, -10.0f, 0xff30d158, "권장 범위"},
                                     {-10.0f, -3.0f, 0xffff9f0a, "높음"},
                                     {-3.0f, 0.0f, 0xffff453a, "클리핑"}};

struct GridLine
{
    float hz;
    const char* label;
};

// These labels are plain ASCII, so the grid passes them to drawText() without utf8().
const GridLine gridLines[] = {{20, "20"},   {50, "50"},   {100, "100"}, {200, "200"},   {500, "500"},
                              {1000, "1k"}, {2000, "2k"}, {5000, "5k"}, {10000, "10k"}, {20000, "20k"}};

void strokeCurve (juce::Graphics& g, const juce::Path& path, juce::Colour colour, float thickness)
{
    g.setColour (colour);
    g.strokePath (path,
                  juce::PathStrokeType (thickness, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
}

// The example target in dB: flat at +4 below 100 Hz and at -4 above 10 kHz, joined by a line
// falling 4 dB per decade. At 1 kHz it gives 4 - 4 * 1 = 0 dB, and it meets both flat parts
// without a step.
float targetLevel (float hz)
{
    if (hz < 100.0f)
        return 4.0f;
    if (hz > 10000.0f)
        return -4.0f;
    return 4.0f - 4.0f * std::log10 (hz / 100.0f);
}

// How far the example response strays from the target, in dB. After correction only a ripple of up
// to 1.2 dB remains; before it, broad peaks near 60 Hz and 3.2 kHz and dips near 220 Hz and 14 kHz
// are added to a stronger ripple. The ripple follows the point index j, not the frequency, so a
// different number of curve points changes its look.
float exampleDeviation (int j, float hz, bool after)
{
    if (after)
        return 1.2f * std::sin (0.7f * (float) j);
    const double m = std::log10 ((double) hz);
    // A bell curve over log frequency: 1 at the centre and about 0.37 at one width, measured in
    // decades, to either side.
    auto bump = [m] (double centreHz, double width)
    { return std::exp (-std::pow ((m - std::log10 (centreHz)) / width, 2.0)); };
    return (float) (7.0 * bump (60.0, 0.22) - 9.0 * bump (220.0, 0.16) + 6.5 * bump (3200.0, 0.14) -
                    5.0 * std::exp (-std::pow (4.0 * (m - std::log10 (14000.0)), 2.0)) +
                    1.8 * std::sin (1.9 * j));
}
} // namespace

float responseX (const ResponseChart& chart, float hz)
{
    // The axis spans three decades, so 200 Hz lands one third of the way across and 2 kHz two
    // thirds.
    const auto lo = std::log10 (20.0f), hi = std::log10 (20000.0f);
    const auto f = juce::jlimit (20.0f, 20000.0f, hz);
    return chart.area.getX() + chart.area.getWidth() * (std::log10 (f) - lo) / (hi - lo);
}

float responseY (const ResponseChart& chart, float db)
{
    // With the default edges of 12 and -18 dB, 0 dB lies 12 / 30 = 0.4 of the height below the
    // upper edge. The two edges must differ, or this divides by zero.
    return chart.area.getY() +
           chart.area.getHeight() * juce::jlimit (0.0f, 1.0f, (chart.top - db) / (chart.top - chart.bottom));
}

// The frequency labels go below the chart area and reach 16 px past its lower edge, so callers
// have to keep that strip free; both callers here set aside 18 px.
void drawResponseGrid (juce::Graphics& g, const ResponseChart& chart)
{
    const auto c = chart.area;
    g.setFont (juce::Font (10.5f));
    for (auto& line : gridLines)
    {
        const float x = responseX (chart, line.hz);
        if (c.getHeight() > 0)
        {
            g.setColour (juce::Colour (0x6638383a));
            // Dropping the fraction puts the one-pixel line on a whole pixel, so it is not blurred
            // over two.
            g.fillRect ((float) (int) x, c.getY(), 1.0f, c.getHeight());
        }
        g.setColour (juce::Colour (0xff6e6e76));
        g.drawText (line.label, (int) x - 18, (int) (c.getBottom()) + 2, 36, 14, juce::Justification::centred,
                    true);
    }
    if (c.getWidth() > 0)
    {
        g.setColour (juce::Colour (0x6638383a));
        g.fillRect (c.getX(), (float) (int) responseY (chart, 0.0f), c.getWidth(), 1.0f);
    }
}

void drawInputLevelFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 20;
    const float w = juce::jmax (r.getWidth() - 40, 0.0f), h = juce::jmax (r.getHeight() - 40, 0.0f);
    const float t = r.getY() + 20, bh = juce::jmin (h, 38.0f);
    // Maps -60 dBFS to the left end of the bar and 0 dBFS to the right; levels outside stop at the
    // ends.
    auto xOf = [=] (float level) { return x0 + w * juce::jlimit (0.0f, 1.0f, (level + 60.0f) / 60.0f); };

    for (auto& zone : inputLevelZones)
    {
        const juce::Colour colour (zone.colour);
        const float a = xOf (zone.from), b = xOf (zone.to);
        g.setColour (colour.withAlpha ((juce::uint8) 0x4c));
        g.fillRect (a, t, b - a, bh);
        g.setColour (colour);
        g.setFont (juce::Font (11.5f, juce::Font::bold));
        g.drawFittedText (
            utf8 (zone.label),
            {juce::roundToInt (a), juce::roundToInt (t), juce::roundToInt (b - a), juce::roundToInt (bh)},
            juce::Justification::centred, 1, 0.0f);
    }
    g.setColour (juce::Colour (0xff38383a));
    g.drawRoundedRectangle (x0 + 0.5f, t + 0.5f, juce::jmax (w - 1, 0.0f), juce::jmax (bh - 1, 0.0f), 8.0f,
                            1.0f);

    g.setColour (juce::Colour (0xff6e6e76));
    g.setFont (juce::Font (11.0f));
    for (int level = -60; level <= 0; level += 10)
        g.drawText (juce::String (level), (int) xOf ((float) level) - 20, (int) (t + bh) + 2, 40, 16,
                    juce::Justification::centred, true);

    const juce::Colour orange (0xffff9f0a);
    // The target of -18 dBFS sits at (-18 + 60) / 60 = 0.7 of the bar. The number is written out
    // here, so it must change together with the label or the range in xOf.
    const float xt = x0 + 0.7f * w;
    g.setColour (orange);
    g.drawLine (xt, t - 12, xt, t + bh + 2, 2.0f);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (utf8 ("목표 -18 dBFS"), (int) xt - 70, (int) t - 30, 140, 16, juce::Justification::centred,
                true);

    // The gap leaves room for the scale numbers between bar and text. In a figure 210 px high, h
    // is 170, so the bar takes 38, the gap 24 and the text the other 108.
    const float gap = juce::jmin (h - bh, 24.0f);
    drawFigureText (g, {(int) x0, (int) (r.getY() + bh + gap + 20), (int) w, (int) (h - bh - gap)},
                    utf8 ("핑크노이즈를 재생하고 인터페이스의 입력 게인 노브를 돌려 약 -18 dBFS에 맞춥니다.\n"
                          "예) -27.4 dBFS가 보이면 게인을 약 9 dB 올리고, -6 dBFS면 12 dB 내립니다.\n"
                          "너무 낮으면 잔향과 저음이 잡음에 묻히고, 너무 높으면 피크가 잘려 THD·위상 측정이 "
                          "망가집니다."),
                    juce::Colour (0xff9a9aa2), juce::Justification::topLeft, 12.5f);
}

void drawResponseExample (juce::Graphics& g, juce::Rectangle<int> panel, bool after)
{
    const auto p = panel.toFloat();
    const float t1 = juce::jmin (p.getHeight(), 20.0f);
    const juce::Colour colour (after ? 0xff30d158 : 0xffff453a);
    g.setColour (colour);
    g.setFont (juce::Font (13.0f, juce::Font::bold));
    g.drawText (utf8 (after ? "보정 후 (좋은 예)" : "보정 전 (나쁜 예)"), panel.withHeight ((int) t1),
                juce::Justification::centredLeft, true);

    // The title strip takes 20 px and the frequency labels 18, each cut to what is available so
    // that the chart height cannot become negative.
    const float chartHeight = p.getHeight() - t1 - juce::jmin (p.getHeight() - t1, 18.0f);
    const ResponseChart chart{{p.getX(), p.getY() + t1, p.getWidth(), chartHeight}, 12.0f, -18.0f};
    g.setColour (juce::Colour (0xff0d0d0f));
    g.fillRect (chart.area);
    drawResponseGrid (g, chart);

    juce::Path target;
    for (int i = 0; i <= 60; ++i)
    {
        // Equal steps of i are equal ratios of frequency, and so equal distances on the chart: i =
        // 0 gives 20 Hz, i = 20 gives 200 Hz and i = 60 gives 20 kHz.
        const float hz = 20.0f * std::pow (1000.0f, (float) i / 60.0f);
        const juce::Point<float> pt (responseX (chart, hz), responseY (chart, targetLevel (hz)));
        i == 0 ? target.startNewSubPath (pt) : target.lineTo (pt);
    }
    strokeCurve (g, target, juce::Colour (0xe6ff9f0a), 1.6f);

    juce::Path curve;
    for (int j = 0; j <= 120; ++j)
    {
        const float hz = 20.0f * std::pow (1000.0f, (float) j / 120.0f);
        const juce::Point<float> pt (responseX (chart, hz),
                                     responseY (chart, targetLevel (hz) + exampleDeviation (j, hz, after)));
        j == 0 ? curve.startNewSubPath (pt) : curve.lineTo (pt);
    }
    strokeCurve (g, curve, colour, 2.0f);

    g.setColour (juce::Colour (0xcc38383a));
    g.drawRect (chart.area, 1.0f);
}

void drawCorrectionFigure (juce::Graphics& g, juce::Rectangle<int> r)
{
    drawFigurePanel (g, r.toFloat());
    // For a width of 880, inner is 844 and half 422: the panels are 410 px wide, start at 24 and
    // 446, and leave 12 px between them and 24 px at the right.
    const int inner = juce::jmax (r.getWidth() - 36, 0), half = inner / 2,
              ph = juce::jmax (r.getHeight() - 36, 0);
    drawResponseExample (g, {r.getX() + 24, r.getY() + 18, juce::jmax (half - 12, 0), ph}, false);
    drawResponseExample (g, {r.getX() + 24 + half, r.getY() + 18, juce::jmax (inner - half - 12, 0), ph},
                         true);
}

// Draws one side of a fourth-order Linkwitz-Riley crossover at 2.5 kHz. The high-pass uses the
// inverse frequency ratio, which makes it the mirror image of the low-pass on the logarithmic
// axis.
void drawCrossoverSlope (juce::Graphics& g, const ResponseChart& chart, bool highPass, juce::Colour colour)
{
    const float fc = 2500.0f;
    juce::Path path;
    for (int i = 0; i <= 160; ++i)
    {
        const float hz = 20.0f * std::pow (1000.0f, (float) i / 160.0f);
        const float ratio = highPass ? fc / hz : hz / fc;
        // At the crossover the ratio is 1, giving -20 * log10 (2), about -6 dB; one octave into
        // the stop band the ratio is 2, giving about -24.6 dB. Far lower levels run along the
        // chart's lower edge.
        const float level = -20.0f * std::log10 (1.0f + std::pow (ratio, 4.0f));
        const juce::Point<float> pt (responseX (chart, hz), responseY (chart, level));
        i == 0 ? path.startNewSubPath (pt) : path.lineTo (pt);
    }
    strokeCurve (g, path, colour, 2.2f);
}

void drawCrossoverFigure (juce::Graphics& g, juce::Rectangle<int> ri)
{
    const auto r = ri.toFloat();
    drawFigurePanel (g, r);
    const float x0 = r.getX() + 20, y0 = r.getY() + 20;
    const float w = juce::jmax (r.getWidth() - 40, 0.0f), h = juce::jmax (r.getHeight() - 40, 0.0f);
    const float tt = juce::jmin (h, 52.0f);
    // The text block below takes up to 52 px and the frequency labels 18. At a figure height of
    // 300 that leaves a chart 190 px high.
    const ResponseChart chart{{x0, y0, w, h - tt - juce::jmin (h - tt, 18.0f)}, 6.0f, -30.0f};
    drawResponseGrid (g, chart);
    drawCrossoverSlope (g, chart, false, juce::Colour (0xff64d2ff));
    drawCrossoverSlope (g, chart, true, juce::Colour (0xffbf5af2));

    const juce::Colour orange (0xffff9f0a);
    // The marker repeats the 2500 Hz that drawCrossoverSlope() uses for its curves; if the two
    // differ, the dot no longer sits on their crossing.
    const float xc = responseX (chart, 2500.0f);
    g.setColour (orange);
    g.drawLine (xc, chart.area.getY(), xc, chart.area.getBottom(), 1.4f);
    const float yc = responseY (chart, -6.0f);
    g.fillEllipse (xc - 4, yc - 4, 8, 8);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("2.5 kHz / -6 dB", (int) xc - 80, (int) chart.area.getY() + 4, 160, 16,
                juce::Justification::centred, true);

    g.setColour (juce::Colour (0xcc38383a));
    g.drawRect (chart.area, 1.0f);

    drawFigureText (g, {(int) x0, (int) (r.getBottom() - 20 - tt), (int) w, (int) tt},
                    utf8 ("파란 곡선은 미드에 건 LPF, 보라 곡선은 트위터에 건 HPF입니다 (예: LR 24 dB/oct).\n"
                          "두 곡선이 만나는 점이 크로스오버 주파수이며, LR 필터는 여기서 각각 -6 dB입니다.\n"
                          "이 조합은 두 유닛이 함께 울릴 때 나누기 전과 똑같은 레벨로 합쳐집니다."),
                    juce::Colour (0xff9a9aa2), juce::Justification::topLeft, 12.5f);
}

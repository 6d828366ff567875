/*
 * Paints a set of chart components from data with bad values in it and compares the pictures pixel
 * by pixel. chartCases supplies makers that build a fresh chart around a given bad value, render
 * paints it into an off-screen image, and differingPixels counts the mismatches. The first test
 * takes the NaN picture as the reference for both infinities, the second only requires that huge
 * values can be painted, and the third looks at the label column of SweepChart alone.
 */
#include "app/SpectrumDisplay.h"
#include "app/TZOLookAndFeel.h"
#include "panels/levels/SMChart.h"
#include "panels/response/BandRTStrip.h"
#include "panels/response/DecayChart.h"
#include "panels/response/EQ31Display.h"
#include "panels/response/HarmanGaugeComponent.h"
#include "panels/response/PhaseCoherenceStrip.h"
#include "panels/response/WaterfallDisplay.h"
#include "panels/timephase/ScopeDisplay.h"
#include "panels/timephase/SweepChart.h"
#include "panels/timephase/XoverAlignChart.h"
#include "panels/verify/DistortionChart.h"
#include "panels/verify/ImpedanceDisplay.h"
#include "panels/verify/THDBarDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

// Files and analyses can hold values that are not finite. Every chart draws such points as gaps and
// places its labels from finite values only: a NaN is drawn like an infinity, a curve made of nothing
// else draws nothing, and no value (finite or not, however large) is turned into an integer out of range
// (the sanitizer build checks the last).
namespace
{
constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

/** A curve of n points with `bad` in place of the points [from, to). */
std::vector<float> curve (size_t n, float level, float swing, float bad, size_t from, size_t to)
{
    // The good points follow a sine of 0.05 radians per point, about 126 points per cycle, between
    // level - swing and level + swing. With from equal to to, no point is bad.
    std::vector<float> values (n);
    for (size_t i = 0; i < n; ++i)
        values[i] = i >= from && i < to ? bad : level + swing * std::sin (0.05f * (float) i);
    return values;
}

/** A curve whose middle third is bad. */
std::vector<float> holed (size_t n, float level, float swing, float bad)
{
    // Integer division sets the bounds: 31 points are bad from 10 to 19, 3000 points from 1000 to
    // 1999. Good points remain at both ends, so the chart has to stop and resume its curve.
    return curve (n, level, swing, bad, n / 3, 2 * n / 3);
}

// Frequencies spaced by a constant ratio, with both ends included. For 31 points from 20 to 20000
// the ratio is 1000^(1/30), about 1.26, and point 15 lies near 632. n must not be 1, since the
// exponent divides by n - 1.
std::vector<float> logFrequencies (size_t n, float from, float to)
{
    std::vector<float> f (n);
    for (size_t i = 0; i < n; ++i)
        f[i] = from * std::pow (to / from, (float) i / (float) (n - 1));
    return f;
}

using Maker = std::function<std::unique_ptr<juce::Component> (float bad)>;

// A chart under test: the name that labels a failure and a maker that builds the chart around one
// bad value. Each call makes a new component, so no picture depends on an earlier one.
struct ChartCase
{
    const char* name;
    Maker make;
};

std::vector<ChartCase> chartCases()
{
    std::vector<ChartCase> cases;
    cases.push_back ({"SpectrumDisplay", [] (float bad)
                      {
                          auto c = makeSpectrumDisplay();
                          c->setTraces (0, holed (4097, -40.0f, 10.0f, bad), 0xff64d2ff, "a", true, false);
                          // The overlay brings its own frequencies, 200 of them against the 4097
                          // values of the trace, so its hole lies at other indices: 66 to 132.
                          c->setOverlay (1, logFrequencies (200, 20.0f, 20000.0f),
                                         holed (200, -20.0f, 5.0f, bad), 0xfff87171, "b", false, true);
                          c->setTarget (logFrequencies (50, 20.0f, 20000.0f), holed (50, -30.0f, 3.0f, bad));
                          return c;
                      }});
    cases.push_back ({"SpectrumDisplay bars", [] (float bad)
                      {
                          auto c = makeSpectrumDisplay();
                          c->barMode = true;
                          c->setTraces (0, holed (4097, -40.0f, 10.0f, bad), 0xff64d2ff, "a", false, false);
                          // With 31 points the hole covers points 10 to 19, leaving ten good
                          // points before it and eleven after.
                          c->setOverlay (1, logFrequencies (31, 20.0f, 20000.0f),
                                         holed (31, -20.0f, 5.0f, bad), 0xfff87171, "b", false, false);
                          return c;
                      }});
    // The mode is captured by value because the maker runs long after this loop has ended. The
    // three modes share one name in the failure output.
    for (auto mode : {SweepChart::impulse, SweepChart::frequency, SweepChart::phase})
        cases.push_back ({"SweepChart", [mode] (float bad)
                          {
                              auto c = std::make_unique<SweepChart>();
                              c->setMode (mode);
                              // For the impulse mode this is only an array of 3000 zeros, since
                              // level and swing are 0 and the bad range is empty; the loop below
                              // fills in the times.
                              auto x = mode == SweepChart::impulse ? curve (3000, 0.0f, 0.0f, 0.0f, 0, 0)
                                                                   : logFrequencies (3000, 20.0f, 20000.0f);
                              // The times run from -5 in steps of 0.03, up to -5 + 0.03 * 2999 =
                              // 84.97.
                              if (mode == SweepChart::impulse)
                                  for (size_t i = 0; i < x.size(); ++i)
                                      x[i] = -5.0f + 0.03f * (float) i;
                              // Phase gets the wide swing: -10 ± 170 runs from -180 to 160. The
                              // other two modes move by only 0.8 around their level.
                              const float level = mode == SweepChart::impulse ? 0.0f : -10.0f;
                              const float swing = mode == SweepChart::phase ? 170.0f : 0.8f;
                              c->setTrace ("a", SweepChart::Trace{x, holed (3000, level, swing, bad),
                                                                  0xff30d158, "FL", true});
                              // A trace that falls back in x is drawn from its points.
                              auto back = x;
                              // In impulse mode point 10 becomes -4.4 while point 11 stays at
                              // -4.67, so x is no longer ascending. Both swapped points lie
                              // outside the hole, which starts at 1000, so the disorder is tested
                              // apart from the gap.
                              std::swap (back[10], back[20]);
                              c->setTrace ("b", SweepChart::Trace{back, holed (3000, level, swing, bad),
                                                                  0xffff453a, "FR", true});
                              return c;
                          }});
    for (auto type : {SMChartType::Impulse, SMChartType::Magnitude, SMChartType::Phase,
                      SMChartType::Coherence, SMChartType::GroupDelay, SMChartType::Spectrum})
        cases.push_back ({"SMChart", [type] (float bad)
                          {
                              auto c = std::make_unique<SMChart> (type);
                              SMTrace live;
                              live.data =
                                  holed (2049, type == SMChartType::Impulse ? 0.0f : -20.0f, 0.9f, bad);
                              live.isImpulse = type == SMChartType::Impulse;
                              // The peak index lies outside the hole, which covers samples 683 to
                              // 1365, so it refers to a finite sample.
                              live.peakIndex = 100.0f;
                              live.latencyMs = 2.0f;
                              live.colour = 0xff64d2ff;
                              c->setLiveTrace (live);
                              // The same data goes in again as a stored trace, in another colour,
                              // so the live and the stored trace both have the gap.
                              auto stored = live;
                              stored.colour = 0xfff87171;
                              c->setTrace ("kept", stored);
                              return c;
                          }});
    cases.push_back ({"XoverAlignChart", [] (float bad)
                      {
                          auto c = std::make_unique<XoverAlignChart>();
                          std::vector<XoverAlignChart::Trace> traces (1);
                          traces[0].freqs = logFrequencies (300, 20.0f, 20000.0f);
                          traces[0].db = holed (300, -10.0f, 8.0f, bad);
                          traces[0].colour = 0xff64d2ff;
                          traces[0].name = "sum";
                          c->setTraces (std::move (traces));
                          return c;
                      }});
    cases.push_back ({"DecayChart", [] (float bad)
                      {
                          auto c = std::make_unique<DecayChart>();
                          c->setData (holed (4800, -30.0f, 20.0f, bad), 48000.0);
                          // The bad value sits in a different field of each marker, the fourth
                          // here and the second in the next, while the remaining numbers stay
                          // finite.
                          c->setMarker (0, {true, 10.0f, -5.0f, bad, -25.0f, 0xffff9f0a, "T20"});
                          c->setMarker (1, {true, bad, -5.0f, 60.0f, -35.0f, 0xff30d158, "T30"});
                          return c;
                      }});
    cases.push_back ({"BandRTStrip", [] (float bad)
                      {
                          auto c = std::make_unique<BandRTStrip>();
                          // The first band is entirely finite, the second has a finite first
                          // number with bad values after it, and the third has a bad first number
                          // with finite values after it.
                          c->setBands ({{125.0f, 400.0f, 420.0f, true, true},
                                        {250.0f, bad, bad, true, true},
                                        {bad, 300.0f, 310.0f, true, true}});
                          return c;
                      }});
    cases.push_back ({"ImpedanceDisplay", [] (float bad)
                      {
                          auto c = std::make_unique<ImpedanceDisplay>();
                          auto f = logFrequencies (400, 20.0f, 20000.0f);
                          // The hole in both curves covers points 133 to 265, so point 5 pairs a
                          // bad frequency with finite values. The chart has to check the x value
                          // as well as the y value.
                          f[5] = bad;
                          c->setCurve (f, holed (400, 8.0f, 4.0f, bad), holed (400, 0.0f, 40.0f, bad));
                          return c;
                      }});
    cases.push_back ({"DistortionChart", [] (float bad)
                      {
                          auto c = std::make_unique<DistortionChart>();
                          DistortionSweepResult r;
                          r.valid = true;
                          r.freqs = logFrequencies (120, 20.0f, 5000.0f);
                          // Point 3 lies before the hole at 40 to 79: here too the frequency is
                          // bad where the values are finite.
                          r.freqs[3] = bad;
                          for (auto* v : {&r.thdPct, &r.h2Pct, &r.h3Pct, &r.h4Pct, &r.h5Pct, &r.rubBuzzPct})
                              *v = holed (120, 1.0f, 0.5f, bad);
                          // A single number rather than a curve, so there are no finite neighbours
                          // to fall back on.
                          r.noiseFloorPct = bad;
                          c->setResult (r);
                          return c;
                      }});
    cases.push_back ({"THDBarDisplay", [] (float bad)
                      {
                          auto c = std::make_unique<THDBarDisplay>();
                          // The bad entry stands between two good ones and keeps its first two
                          // numbers finite, so its place in the row is still known.
                          c->setResults ({{2, 2000.0f, 0.01f, -40.0f, 1.0f},
                                          {3, 3000.0f, bad, bad, bad},
                                          {4, 4000.0f, 0.001f, -60.0f, 0.1f}},
                                         1.1f, "THD", "H");
                          return c;
                      }});
    cases.push_back ({"WaterfallDisplay", [] (float bad)
                      {
                          auto c = std::make_unique<WaterfallDisplay>();
                          std::vector<std::vector<float>> slices;
                          // Twelve slices, each 3 lower than the one before, from -10 down to -43,
                          // with the hole at the same points 66 to 132 in all of them.
                          for (int k = 0; k < 12; ++k)
                              slices.push_back (holed (200, -10.0f - 3.0f * (float) k, 6.0f, bad));
                          c->setData (slices, logFrequencies (200, 20.0f, 20000.0f), 5.0f);
                          return c;
                      }});
    cases.push_back ({"EQ31Display", [] (float bad)
                      {
                          auto c = std::make_unique<EQ31Display> (31, 12.0f);
                          c->setGains (holed (31, 0.0f, 6.0f, bad));
                          return c;
                      }});
    cases.push_back ({"HarmanGaugeComponent", [] (float bad)
                      {
                          auto c = std::make_unique<HarmanGaugeComponent>();
                          // The score is the chart's whole input, so nothing finite is left in it;
                          // the picture must still be the same for NaN and both infinities.
                          c->setScore (bad);
                          return c;
                      }});
    cases.push_back ({"PhaseCoherenceStrip", [] (float bad)
                      {
                          auto c = std::make_unique<PhaseCoherenceStrip>();
                          // Both curves are bad at the same indices, 683 to 1365. The good values
                          // stay within ±150 in the first and between 0.4 and 1.0 in the second.
                          c->setData (holed (2049, 0.0f, 150.0f, bad), holed (2049, 0.7f, 0.3f, bad),
                                      48000.0);
                          return c;
                      }});
    cases.push_back (
        {"ScopeDisplay", [] (float bad)
         {
             auto c = std::make_unique<ScopeDisplay>();
             // Bad values go in through both inputs, the pushed frames and the stored snapshot.
             c->pushFrames (holed (2400, 0.0f, 0.5f, bad), holed (2400, 0.1f, 0.4f, bad));
             c->setSnapshots ({{holed (2400, 0.0f, 0.3f, bad), holed (2400, 0.0f, 0.3f, bad), 0xffffffff}});
             return c;
         }});
    return cases;
}

// Paints a chart without a window. The bounds have to be set first, because the image takes its
// size from them; the image starts out cleared, so pixels the chart leaves alone compare equal.
// paintEntireComponent includes child components, which a plain paint call would miss.
juce::Image render (juce::Component& chart)
{
    chart.setBounds (0, 0, 640, 320);
    juce::Image image (juce::Image::ARGB, chart.getWidth(), chart.getHeight(), true);
    juce::Graphics g (image);
    chart.paintEntireComponent (g, false);
    return image;
}

// Counts the pixels whose colours are not exactly equal, with no tolerance. The loops cover the
// size of a, so both images should have the same size.
int differingPixels (const juce::Image& a, const juce::Image& b)
{
    int differing = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y);
    return differing;
}
} // namespace

TEST (ChartsWithNonFiniteData, EveryNonFiniteValueIsTheSameGap)
{
    TZOLookAndFeel::installDefaultTypefaces();
    for (const auto& c : chartCases())
    {
        SCOPED_TRACE (c.name);
        // The NaN picture is made once per chart and serves as the reference for both infinities.
        const auto withNaN = render (*c.make (notANumber));
        for (const float bad : {infinity, -infinity})
        {
            SCOPED_TRACE (bad);
            EXPECT_EQ (differingPixels (render (*c.make (bad)), withNaN), 0)
                << "an infinity is drawn differently from a NaN: it must leave the same gap";
        }
    }
}

TEST (ChartsWithNonFiniteData, HugeFiniteValuesAreDrawnAtTheEdge)
{
    // Nothing to compare: each must paint (in the sanitizer build, without converting them out of range).
    TZOLookAndFeel::installDefaultTypefaces();
    // 3.0e9 is just above the largest 32-bit int, about 2.147e9, so converting it directly would
    // already be out of range. The largest float can overflow to infinity as soon as it is scaled.
    for (const auto& c : chartCases())
        for (const float bad : {1.0e30f, -1.0e30f, std::numeric_limits<float>::max(), 3.0e9f})
        {
            SCOPED_TRACE (juce::String (c.name) + " " + juce::String (bad));
            const auto image = render (*c.make (bad));
            EXPECT_EQ (image.getWidth(), 640);
        }
}

// The label of a sweep trace sits at the height of the trace's middle point; when that point is not a
// number, at the height of the finite point nearest to it; a trace with no finite value has no label.
TEST (ChartsWithNonFiniteData, SweepChartLabelsComeFromFiniteValues)
{
    TZOLookAndFeel::installDefaultTypefaces();
    // An odd count gives an exact middle point, index 1000, with 1000 points on either side.
    const size_t n = 2001;
    // Inside this test the lambda hides the render function above. It calls paint directly and
    // returns only a strip 55 pixels wide, starting 45 before the plot's right edge. The holes
    // made below lie near the middle of the trace, so they stay out of the strip and only their
    // effect on the label can show.
    auto render = [&] (std::vector<std::vector<float>> curves)
    {
        SweepChart chart;
        chart.setMode (SweepChart::frequency);
        chart.setBounds (0, 0, 600, 300);
        const auto x = logFrequencies (n, 20.0f, 20000.0f);
        for (size_t k = 0; k < curves.size(); ++k)
            chart.setTrace (juce::String ((int) k),
                            SweepChart::Trace{x, curves[k], 0xffff4040, "LABEL", true});
        juce::Image image (juce::Image::ARGB, 600, 300, true);
        juce::Graphics g (image);
        chart.paint (g);
        return image.getClippedImage (
            {chart.getPlotArea().getRight() - 45, 0, 55, 300}); // the labels' column
    };
    const std::vector<float> flat (n, -10.0f);
    // Points 997 to 1005 are removed. The nearest finite one is 996, 4 away from the middle,
    // against 1006, which is 6 away.
    auto withHole = flat;
    for (size_t i = n / 2 - 3; i <= n / 2 + 5; ++i)
        withHole[i] = notANumber;
    // Points 1000 to 1049 are removed, so 999 is 1 away from the middle and 1050 is 50 away. A
    // search that only went forward would have to cross the whole hole.
    auto asymmetric = flat;
    for (size_t i = n / 2; i < n / 2 + 50; ++i)
        asymmetric[i] = infinity; // the nearest finite point is just before the middle

    // render ({}) is a chart without traces. This check comes first because the equalities below
    // would also hold if the strip stayed empty in both pictures.
    EXPECT_GT (differingPixels (render ({flat}), render ({})), 20) << "the label is drawn";
    EXPECT_EQ (differingPixels (render ({withHole}), render ({flat})), 0);
    EXPECT_EQ (differingPixels (render ({asymmetric}), render ({flat})), 0);
    // A trace with no finite value has to leave the strip exactly as a chart without traces does.
    EXPECT_EQ (differingPixels (render ({std::vector<float> (n, notANumber)}), render ({})), 0)
        << "no label, no trace";
    EXPECT_EQ (differingPixels (render ({std::vector<float> (n, -infinity)}), render ({})), 0);
    // Far off the plot: no label inside it.
    EXPECT_EQ (differingPixels (render ({std::vector<float> (n, 1.0e30f)}), render ({})), 0);
}

#pragma once

#include "engine/SharedCurve.h"
#include "panels/timephase/ChartWorkers.h"
#include "panels/timephase/TraceDecimator.h"
#include "panels/timephase/TraceOutline.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <vector>

/** Zoomable chart of the time-alignment screen: impulse responses over time, or magnitude or phase
    responses over a logarithmic frequency axis, one trace per channel id.

    The chart only displays what it is given. Drag pans, the wheel zooms the horizontal axis about the
    pointer, a double click resets the view and four small buttons zoom either axis.
*/
class SweepChart : public juce::Component
{
public:
    enum Mode
    {
        impulse = 0,   // x in ms (linear), y linear amplitude
        frequency = 1, // x in Hz (logarithmic), y in dB
        phase = 2      // x in Hz (logarithmic), y in degrees
    };

    /** A curve to show. Its values are shared with whoever made them (a bin trace's y values are the
        curve it shows, and its x values the grid every curve of its length and rate uses). */
    struct Trace
    {
        SharedCurve x;
        SharedCurve y;
        juce::uint32 colour = 0xffffffff;
        juce::String name;
        bool visible = true;
    };

    struct View
    {
        float xMin, xMax, yMin, yMax;
    };

    SweepChart();
    ~SweepChart() override;

    void setMode (Mode newMode);
    Mode getMode() const { return mode; }

    /** A trace with what the chart works out of it when it is set, so that this work can be done before,
        on any thread; setting a prepared trace only moves it in. */
    struct PreparedTrace
    {
        Trace trace;
        TraceDecimator decimator;
    };
    static PreparedTrace prepare (Trace trace);

    void clearTraces();
    /** Every trace with what the chart keeps of it, as releaseTraces hands them out. */
    struct Traces
    {
        std::map<juce::String, Trace> traces;
        std::map<juce::String, TraceDecimator> decimators;
    };
    /** Takes every trace out of the chart, as clearTraces() does, and hands them over. */
    Traces releaseTraces();
    void setTrace (const juce::String& id, Trace trace);
    void setTrace (const juce::String& id, PreparedTrace prepared);
    /** Sets a prepared trace and hands back the one it replaces (empty when there was none), so that the
        caller can free it where it likes: a long impulse response's trace holds as many points as it. */
    PreparedTrace replaceTrace (const juce::String& id, PreparedTrace prepared);
    void setTraceColour (const juce::String& id, juce::uint32 colour);
    void setTraceVisible (const juce::String& id, bool visible);
    void removeTrace (const juce::String& id);
    const std::map<juce::String, Trace>& getTraces() const { return traces; }

    /** Impulse mode only: moves the view so that [fromX, toX] is shown, unless it already is. */
    void ensureVisible (float fromX, float toX);

    void zoomX (float factor);
    void zoomY (float factor);
    void resetView();
    void clampView();

    View getView() const { return {xMin, xMax, yMin, yMax}; }
    void setView (View v);
    static View defaultView (Mode m);

    /** An impulse response on the time axis: its largest sample at peakAtMs, one sample per 1/sampleRate. */
    static Trace impulseTrace (const SharedCurve& ir, double sampleRate, float peakAtMs, juce::uint32 colour,
                               const juce::String& name, bool visible);

    /** A curve over the FFT bins 0 ... sampleRate / 2 on the frequency axis: the trace shares the curve.
        Bin 0 (0 Hz) is part of it but has no place on the logarithmic axis, so it is never drawn. */
    static Trace binTrace (SharedCurve curve, double sampleRate, juce::uint32 colour,
                           const juce::String& name, bool visible);

    /** The frequencies i * binHz of n bins, as single-precision values, shared by every trace that uses
        the same grid. */
    static SharedCurve binFrequencies (size_t n, float binHz);

    float xToScreen (float value, juce::Rectangle<int> plot) const;
    float yToScreen (float value, juce::Rectangle<int> plot) const;
    juce::Rectangle<int> getPlotArea() const;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseDoubleClick (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton& getButton (int index) { return *buttons[(size_t) index]; }

private:
    /** What the kept picture of the plot area was drawn for. */
    struct LayerKey
    {
        View view{};
        juce::Rectangle<int> plot;
        bool operator== (const LayerKey& o) const
        {
            return view.xMin == o.view.xMin && view.xMax == o.view.xMax && view.yMin == o.view.yMin &&
                   view.yMax == o.view.yMax && plot == o.plot;
        }
    };

    bool isLogarithmic() const { return mode != impulse; }
    void paintGrid (juce::Graphics&, int plotW, int plotH) const;
    void paintBackground (juce::Graphics&) const;
    using Mapping = TraceDecimator::Mapping;
    Mapping mappingFor (juce::Rectangle<int> plot) const;
    void paintTrace (juce::Graphics&, const Trace&, const TraceDecimator&, const Mapping&, int firstCell,
                     int lastCell);
    /** Adds the outline of a trace to the outline being built (it must be ascending). */
    void addOutline (const Trace&, const TraceDecimator&, const Mapping&, int firstCell, int lastCell,
                     TraceOutline&, std::vector<TraceDecimator::Span>&) const;
    void paintEveryPoint (juce::Graphics&, const Trace&, const Mapping&) const;
    void paintLabel (juce::Graphics&, const Trace&, juce::Rectangle<int> plot) const;
    /** Where a trace's label is drawn when its middle point is at labelY. */
    static juce::Rectangle<int> labelArea (juce::Rectangle<int> plot, int labelY);
    /** What each thread that paints keeps for itself. */
    struct PaintScratch
    {
        TraceOutline outline;
        std::vector<TraceDecimator::Span> spans;
        TraceRasteriser::Scratch raster;
    };
    /** Works out the outlines of the rasterised traces, then draws them and every label: the columns away
        from the labels on the worker threads as well as on this one. */
    void drawRasterisedTraces (juce::Graphics&, juce::Rectangle<int> plot, const Mapping&, int firstCell,
                               int lastCell, const juce::Image::BitmapData&);
    /** Calls work (item, scratch) for items 0 ... count - 1 on the worker threads and on this one (here
        after first()), and returns when every item is done. */
    void runInParallel (size_t count, const std::function<void (size_t, PaintScratch&)>& work,
                        const std::function<void()>& first);
    /** Draws the traces and their labels; pixels, when given, is the software image g draws into, holding
        the plot area from its top left corner: the traces are then filled straight into its pixels. */
    void paintTraces (juce::Graphics&, juce::Rectangle<int> plot, juce::Image* pixels = nullptr);
    void invalidateLayer() { layerValid = false; }

    Mode mode = impulse;
    std::map<juce::String, Trace> traces;
    /** What is known of each trace once it is set, so that a paint need not visit every point. */
    std::map<juce::String, TraceDecimator> decimators;
    /** Traces are filled as outlines of a round pen of this width, decimated to cells this wide (px). */
    static constexpr float penWidth = 1.8f, cellWidth = 0.5f;
    /** The outline of a trace is filled in pieces this wide (px). */
    static constexpr float chunkWidth = 64.0f;
    /** Scratch space of the paint, kept so that a paint does not allocate. */
    TraceOutline outline;
    TraceRasteriser rasteriser;
    std::vector<int> rasterisedIndex; // per trace (in order): its index in the rasteriser, or -1
    struct OutlineJob
    {
        const Trace* trace;
        const TraceDecimator* decimator;
        int index;
    };
    std::vector<OutlineJob> outlineJobs;
    std::vector<juce::Range<int>> strips;
    /** Threads that help a paint (none on a single core), each with its own scratch space (the last is the
        paint's own). */
    std::vector<PaintScratch> scratches;
    std::unique_ptr<ChartWorkers> workers;
    std::vector<TraceDecimator::Span> spans;
    std::vector<float> cellBoundaries;
    /** The plot area with the traces and their labels as last drawn, kept until the data, the view, the
        mode or the size change: a repaint for anything else (a button, another window) only copies it. */
    juce::Image traceLayer;
    LayerKey layerKey;
    bool layerValid = false;
    float xMin = -5.0f, xMax = 80.0f, yMin = -1.2f, yMax = 1.2f;
    bool dragging = false;
    struct DragStart
    {
        juce::Point<float> position;
        View view{};
    } dragStart;
    /** The zoom buttons are 20 x 16 px: their two characters need a small font and no text margins. */
    struct ButtonLookAndFeel : public juce::LookAndFeel_V4
    {
        juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
        void drawButtonText (juce::Graphics&, juce::TextButton&, bool, bool) override;
    } buttonLookAndFeel;
    std::array<std::unique_ptr<juce::TextButton>, 4> buttons; // X+, X-, Y+, Y-

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SweepChart)
};

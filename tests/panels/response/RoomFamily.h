#pragma once

#include "app/TZOLookAndFeel.h"
#include "engine/AcousticsAnalysis.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/RoomAcoustics.h"
#include "engine/SimCarModel.h"
#include "panels/response/BandRTStrip.h"
#include "tests/engine/SceneTruth.h"
#include "tests/panels/response/SteppedAcousticsScreen.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <vector>

/** A seeded family of generated cars for the room acoustics screen, the truth of each from its scene, and a
    check of every update the screen gives on them.

    A car of the family is drawn from a seed and its index: a measured unit (a low unit low-passed at 25 to
    250 Hz, a mid, a tweeter or a full-range unit) alone or among one to six others, each with its own
    high-pass, peaks of +-10 dB, gain, delay, polarity, distortion and a tail of 100 to 1000 ms, in a cabin
    noise of -45 to -90 dBFS, at 44.1, 48 or 96 kHz. The screen plays its noise on every output, so the
    truth is the whole car's response without noise: the car itself (its model) given one impulse on every
    output, cut as the screen's analyser cuts a measured response, from the largest sample on (or from another
    arrival within 1 dB of it, which the measurement may take for its peak). Its decay
    times come from a Schroeder integration of that window and line fits over the standard ranges, its
    energy ratios from the same window; a band's truth is the band's own decay, the window through the
    screen's band filters. */
namespace tzo::test::roomfamily
{
/** A generated car: its scene, the rate it is measured at, and what it is. */
struct Car
{
    juce::uint64 seed = 0;
    int index = 0;
    double rate = 48000.0;
    SimScene scene;
    juce::String kind; // of the first unit: "low", "mid", "tweeter" or "full"
    bool alone = true;

    juce::String describe() const
    {
        return "car " + juce::String (index) + " of seed " + juce::String ((juce::int64) seed) + ": " + kind +
               " unit " +
               (alone ? "alone" : "among " + juce::String ((int) scene.speakers.size() - 1) + " others") +
               " at " + juce::String (rate / 1000.0, 1) + " kHz";
    }

    /** The scene on one line, with its rate. */
    juce::String sceneLine() const
    {
        juce::StringArray tokens;
        tokens.addTokens (scene.toJson(), " \r\n\t", "\"");
        tokens.removeEmptyStrings();
        return "rate " + juce::String ((int) rate) + " " + tokens.joinIntoString (" ");
    }
};

/** The car of a seed and an index. */
inline Car carOf (juce::uint64 seed, int index)
{
    std::mt19937_64 random (seed * 0x9E3779B97F4A7C15ull + (juce::uint64) index * 0xD1B54A32D192ED03ull + 1);
    const auto uniform = [&random] (double low, double high)
    { return std::uniform_real_distribution<double> (low, high) (random); };
    const auto logUniform = [&uniform] (double low, double high)
    { return std::exp (uniform (std::log (low), std::log (high))); };
    const auto chance = [&uniform] (double p) { return uniform (0.0, 1.0) < p; };

    Car car;
    car.seed = seed;
    car.index = index;
    car.rate = std::array<double, 3>{44100.0, 48000.0, 96000.0}[(size_t) (index % 3)];
    car.scene.noiseDb = uniform (-90.0, -45.0);
    car.scene.input2 = SimScene::Input2::silence;
    car.alone = chance (0.5);

    const auto unitOfKind = [&] (const juce::String& kind, int output)
    {
        SimScene::Speaker s;
        s.output = output;
        if (kind == "low")
        {
            s.lpHz = logUniform (25.0, 250.0);
            if (chance (0.5))
                s.hpHz = logUniform (12.0, std::min (30.0, s.lpHz / 2.0));
        }
        else if (kind == "mid")
        {
            s.hpHz = logUniform (40.0, 300.0);
            if (chance (0.5))
                s.lpHz = logUniform (1000.0, 5000.0);
        }
        else if (kind == "tweeter")
            s.hpHz = logUniform (1500.0, 5000.0);
        s.rt60Ms = logUniform (100.0, 1000.0);
        s.delayMs = uniform (0.5, 12.0);
        s.polarity = chance (0.25) ? -1 : 1;
        if (chance (0.3))
        {
            s.h2 = uniform (0.0, 0.3);
            s.h3 = uniform (0.0, 0.3);
        }
        const int peaks = chance (0.4) ? 1 : (chance (0.33) ? 2 : 0);
        const double lowest = std::max (30.0, s.hpHz), highest = s.lpHz > 0.0 ? 2.0 * s.lpHz : 16000.0;
        for (int p = 0; p < peaks && lowest < highest; ++p)
            s.peaks.push_back ({logUniform (lowest, highest), uniform (-10.0, 10.0), logUniform (0.7, 6.0)});
        return s;
    };
    const auto pickKind = [&]
    {
        const double x = uniform (0.0, 1.0);
        return juce::String (x < 0.5 ? "low" : x < 0.7 ? "mid" : x < 0.8 ? "tweeter" : "full");
    };

    car.kind = pickKind();
    auto unit = unitOfKind (car.kind, 0);
    unit.gainDb = uniform (-12.0, 0.0);
    car.scene.speakers = {unit};
    if (!car.alone)
    {
        const int others = 1 + (int) (uniform (0.0, 1.0) * 6.0);
        for (int o = 1; o <= std::min (others, 6); ++o)
        {
            auto other = unitOfKind (pickKind(), o);
            other.gainDb = uniform (-18.0, 0.0);
            car.scene.speakers.push_back (other);
        }
    }
    return car;
}

//==============================================================================
/** The level of the screen's noise at its default slider setting (40 %, squared). */
inline constexpr double playedLevel = 0.16;

/** What a speaker's distortion makes of the linear part of the response a noise measures: for Gaussian noise
    of variance s2 at the non-linearity, x + h2 x^2 + h3 x^3 correlates with x as (1 + 3 h3 s2) x (the square
    term is uncorrelated with it); the rest is a noise of its own, periodic as the played noise is. */
inline double linearGainOfDistortion (const SimScene::Speaker& s, double rate, int fftOrder)
{
    if (s.h3 == 0.0)
        return 1.0;
    PinkNoiseGenerator noise (1);
    const auto period = AcousticsAnalysis::makeNoisePeriod (noise, fftOrder, rate);
    std::vector<double> signal;
    for (int twice = 0; twice < 2; ++twice)
        for (float v : period)
            signal.push_back (playedLevel * v);
    applyBand (s, rate, signal);
    double squares = 0.0;
    for (size_t i = period.size(); i < signal.size(); ++i)
        squares += signal[i] * signal[i];
    return 1.0 + 3.0 * s.h3 * squares / (double) period.size();
}

/** The car's response without noise: the car's model given one impulse on every output at once, the
    distortion of each speaker replaced by its linear part. Starts at the impulse. */
inline std::vector<double> noiseFreeResponse (const SimScene& scene, double rate, int fftOrder, int length)
{
    auto quiet = scene;
    quiet.noiseDb = -1000.0;
    quiet.input2 = SimScene::Input2::silence;
    quiet.loopback = false;
    for (auto& s : quiet.speakers)
    {
        s.gainDb += 20.0 * std::log10 (linearGainOfDistortion (s, rate, fftOrder));
        s.h2 = s.h3 = 0.0;
    }
    constexpr int block = 512;
    SimCarModel model;
    model.prepare (quiet, rate, block);
    std::vector<float> heard ((size_t) block), impulse ((size_t) block, 0.0f), silence ((size_t) block, 0.0f);
    impulse[0] = 1.0f;
    std::vector<const float*> outputs ((size_t) SimScene::numOutputs, impulse.data());
    std::vector<double> response;
    const int skip = model.getRoundTripSamples();
    for (int played = 0; (int) response.size() < length; played += block)
    {
        model.renderInputs (heard.data(), nullptr, block);
        for (int i = 0; i < block; ++i)
            if (played + i >= skip)
                response.push_back (heard[(size_t) i]);
        model.pushOutputs (outputs.data(), (int) outputs.size(), block);
        std::fill (outputs.begin(), outputs.end(), silence.data());
    }
    response.resize ((size_t) length);
    return response;
}

//==============================================================================
/** A figure's truth, or why the scene leaves it open. */
struct Truth
{
    double value = 0.0;
    juce::String open; // empty: the value is the truth

    static Truth of (double v) { return {v, {}}; }
    static Truth openBecause (const juce::String& why) { return {0.0, why}; }
};

/** The figures the screen shows, in its order, with their tolerances: relative for times and D50, in dB for
    the clarities. */
struct FigureRule
{
    const char* name;
    bool relative;
    double tolerance;
};

inline constexpr FigureRule figureRules[] = {{"EDT", true, 0.05}, {"T20", true, 0.05}, {"T30", true, 0.1},
                                             {"C50", false, 0.5}, {"C80", false, 0.5}, {"D50", true, 0.05},
                                             {"Ts", true, 0.05}};
inline constexpr double bandTolerance = 0.05;

struct CarTruth
{
    std::vector<Truth> figures;            // in the order of figureRules
    std::map<float, Truth> bandT20s;       // by centre
    int windowSamples = 0, fitSamples = 0; // the window after the peak, and the part the fits may use
};

/** A decay time from a Schroeder curve: the line fitted between the first sample at or below fromDb and the
    first after it at or below toDb, within the first `limit` samples; open when the curve does not reach
    toDb there. */
inline Truth decayTimeOf (const std::vector<double>& curveDb, int limit, double rate, double fromDb,
                          double toDb)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0, count = 0;
    bool reached = false;
    for (int k = 0; k < std::min (limit, (int) curveDb.size()); ++k)
    {
        const double l = curveDb[(size_t) k];
        if (l > fromDb)
            continue;
        if (l < toDb)
        {
            reached = true;
            break;
        }
        const double t = k * 1000.0 / rate;
        sx += t, sy += l, sxx += t * t, sxy += t * l, count += 1;
    }
    if (!reached || count < 3)
        return Truth::openBecause ("the window ends before the decay falls " + juce::String ((int) -toDb) +
                                   " dB");
    const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
    return slope < 0.0 ? Truth::of (-60.0 / slope) : Truth::openBecause ("the decay does not fall");
}

/** Where a measured response may have its largest sample: the largest sample of the response without noise,
    and every other arrival (a local largest magnitude more than 1 ms from those before) within 1 dB of it.
    The analyser's noise and its weighting of each frequency by how well it is heard may make any of them the
    largest, and the window (and every figure from the peak on) starts there. */
inline std::vector<size_t> peakCandidates (const std::vector<double>& h, double rate)
{
    std::vector<size_t> order (h.size());
    std::iota (order.begin(), order.end(), size_t{0});
    std::sort (order.begin(), order.end(),
               [&h] (size_t a, size_t b) { return std::abs (h[a]) > std::abs (h[b]); });
    const auto away = (size_t) (0.001 * rate);
    const double level = std::abs (h[order.front()]) * std::pow (10.0, -1.0 / 20.0);
    std::vector<size_t> candidates;
    for (size_t k : order)
    {
        if (std::abs (h[k]) < level || candidates.size() == 4)
            break;
        bool apart = true;
        for (size_t c : candidates)
            apart = apart && (k + away < c || k > c + away);
        if (apart)
            candidates.push_back (k);
    }
    return candidates;
}

/** A response cut as the analyser cuts a measured one: pre samples before the peak, post after, a
    raised-cosine fade over the first eighth (at most the part before the peak) and over the last quarter of
    the part after it. */
inline std::vector<double> analyserWindow (const std::vector<double>& h, size_t peak, int pre, int post)
{
    const int start = (int) peak - pre, samples = pre + post;
    std::vector<double> ir ((size_t) samples, 0.0);
    for (int i = 0; i < samples; ++i)
        if (start + i >= 0 && start + i < (int) h.size())
            ir[(size_t) i] = h[(size_t) (start + i)];
    const int fadeIn = std::min (samples / 8, pre), fadeOut = std::min (samples / 4, post / 4);
    for (int i = 0; i < fadeIn; ++i)
        ir[(size_t) i] *= 0.5 * (1.0 - std::cos (juce::MathConstants<double>::pi * i / fadeIn));
    for (int k = 0; k < fadeOut; ++k)
        ir[(size_t) (samples - fadeOut + k)] *=
            0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * k / fadeOut));
    return ir;
}

/** The truth from one peak of the car's response without noise: the response cut as the analyser cuts a
    measured one (analyserWindow). */
inline CarTruth truthFromPeak (const std::vector<double>& h, size_t peak, int pre, int post, double rate)
{
    const auto ir = analyserWindow (h, peak, pre, post);
    const int samples = pre + post, fadeOut = std::min (samples / 4, post / 4);

    CarTruth truth;
    truth.windowSamples = post;
    truth.fitSamples = post - fadeOut;

    // From the peak on: the Schroeder curve, the decay times, the energy ratios and the centre time.
    const std::vector<double> tail (ir.begin() + pre, ir.end());
    std::vector<double> remaining (tail.size() + 1, 0.0);
    double moment = 0.0;
    for (size_t k = tail.size(); k-- > 0;)
    {
        remaining[k] = remaining[k + 1] + tail[k] * tail[k];
        moment += (double) k * 1000.0 / rate * tail[k] * tail[k];
    }
    const double total = remaining[0];
    std::vector<double> curveDb (tail.size());
    for (size_t k = 0; k < tail.size(); ++k)
        curveDb[k] = 10.0 * std::log10 (remaining[k] / total + 1.0e-300);
    const auto k50 = (size_t) (0.05 * rate), k80 = (size_t) (0.08 * rate);
    truth.figures = {decayTimeOf (curveDb, truth.fitSamples, rate, 0.0, -10.0),
                     decayTimeOf (curveDb, truth.fitSamples, rate, -5.0, -25.0),
                     decayTimeOf (curveDb, truth.fitSamples, rate, -5.0, -35.0),
                     Truth::of (10.0 * std::log10 ((total - remaining[k50]) / remaining[k50])),
                     Truth::of (10.0 * std::log10 ((total - remaining[k80]) / remaining[k80])),
                     Truth::of (100.0 * (total - remaining[k50]) / total),
                     Truth::of (moment / total)};

    // Each band's own decay: the window through the screen's band filters, from the peak on.
    const std::vector<float> samplesOf (ir.begin(), ir.end());
    for (const auto& band : octaveBandDecayTimes (samplesOf.data(), samples, rate, truth.fitSamples, pre))
        truth.bandT20s[band.centreHz] =
            band.t20Valid ? Truth::of (band.t20Ms)
                          : Truth::openBecause ("the band's decay does not fall 25 dB in the window");
    return truth;
}

/** The truths of a car for the screen's analyser settings, one for each peak the measured response may have
    (the largest sample of the car's response without noise first). */
/** The car's response without noise as the screen's analyser settings see it: the samples its window keeps
    before (pre) and after (post) a peak, and the response long enough for a window after the latest unit's
    arrival. */
struct WindowedResponse
{
    int pre = 0, post = 0;
    std::vector<double> h;
};

inline WindowedResponse windowedResponseOf (const Car& car,
                                            const TransferFunctionAnalyser::Settings& settings)
{
    WindowedResponse r;
    r.pre = (int) std::floor (settings.irPreMs * car.rate / 1000.0);
    r.post = (int) std::floor (settings.irPostMs * car.rate / 1000.0);
    double longestDelay = 0.0;
    for (const auto& s : car.scene.speakers)
        longestDelay = std::max (longestDelay, s.delayMs);
    const int length = (int) ((longestDelay + 50.0) * car.rate / 1000.0) + r.pre + r.post;
    r.h = noiseFreeResponse (car.scene, car.rate, settings.fftOrder, length);
    return r;
}

inline std::vector<CarTruth> truthsOf (const Car& car, const TransferFunctionAnalyser::Settings& settings)
{
    const auto r = windowedResponseOf (car, settings);
    std::vector<CarTruth> truths;
    for (size_t peak : peakCandidates (r.h, car.rate))
        truths.push_back (truthFromPeak (r.h, peak, r.pre, r.post, car.rate));
    return truths;
}

//==============================================================================
/** What one figure did over the updates of one car. */
struct Tally
{
    juce::String name;
    bool relative = true;
    double tolerance = 0.0;
    juce::String open;          // why the truth is open, or empty
    std::vector<double> truths; // one for each peak the measurement may have: a figure near any is right
    int shown = 0, hidden = 0;
    int hiddenWithoutReason = 0;
    int flips = 0;                        // shown, then hidden, then shown again
    int failures = 0;                     // shown outside the tolerance
    int firstFailure = 0;                 // the update
    double worst = 0.0;                   // the largest error shown (relative, or in dB), with its sign
    double worstShown = 0.0, truth = 0.0; // the worst figure shown, and the truth it lies nearest
    int worstUpdate = 0;
    juce::String firstFlip; // the update a figure shown before was first hidden on, and the hint then

    void add (int update, bool isShown, double value, bool reasonGiven, const juce::String& hint = {})
    {
        if (!isShown)
        {
            ++hidden;
            hiddenWithoutReason += reasonGiven ? 0 : 1;
            if (everShown && !hiddenSinceShown)
                hiddenAfterShown = juce::String (update) + " " + hint;
            hiddenSinceShown = hiddenSinceShown || everShown;
            return;
        }
        ++shown;
        flips += hiddenSinceShown ? 1 : 0;
        if (hiddenSinceShown && firstFlip.isEmpty())
            firstFlip = hiddenAfterShown;
        hiddenSinceShown = false;
        everShown = true;
        if (open.isNotEmpty())
            return;
        double error = 1.0e9, nearest = 0.0;
        for (double t : truths)
            if (const double e = relative ? value / t - 1.0 : value - t; std::abs (e) < std::abs (error))
                error = e, nearest = t;
        if (std::abs (error) > std::abs (worst))
            worst = error, worstShown = value, truth = nearest, worstUpdate = update;
        if (std::abs (error) > tolerance)
        {
            if (failures == 0)
                firstFailure = update;
            ++failures;
        }
    }

    bool failed() const { return failures > 0 || flips > 0 || hiddenWithoutReason > 0; }

    /** One line for the family script: the figure's counts and its worst error. */
    juce::String line() const
    {
        return name.replaceCharacter (' ', '_') + " shown=" + juce::String (shown) +
               " hidden=" + juce::String (hidden) + " noreason=" + juce::String (hiddenWithoutReason) +
               " flips=" + juce::String (flips) + " fails=" + juce::String (failures) +
               " worst=" + juce::String (relative ? 100.0 * worst : worst, 3) + (relative ? "%" : "dB") +
               " at=" + juce::String (worstUpdate) + " shownvalue=" + juce::String (worstShown, 3) +
               " truth=" + juce::String (truth, 3) +
               " open=" + (open.isEmpty() ? "-" : open.replaceCharacter (' ', '_'));
    }

private:
    bool everShown = false, hiddenSinceShown = false;
    juce::String hiddenAfterShown;
};

struct CarReport
{
    Car car;
    int updates = 0;
    juce::String error;
    std::vector<Tally> figures; // in the order of figureRules
    std::map<float, Tally> bands;
    int peaks = 1; // peaks the measurement may have (see peakCandidates)
    juce::String lastHint;

    bool failed() const
    {
        if (error.isNotEmpty())
            return true;
        for (const auto& f : figures)
            if (f.failed())
                return true;
        for (const auto& [centre, b] : bands)
            if (b.failed())
                return true;
        return false;
    }
};

/** Why a label's text is not drawn whole, or nothing where it is: every character of it, in the label's font
    and in the lines the look draws a label with, inside the label. */
inline juce::String whyNotWhole (const juce::Label& label)
{
    const auto text = label.getText();
    juce::GlyphArrangement glyphs;
    glyphs.addFittedText (label.getFont(), text, 2.0f, 0.0f, (float) label.getWidth() - 4.0f,
                          (float) label.getHeight(), label.getJustificationType(),
                          TZOLookAndFeel::linesOf (label), label.getMinimumHorizontalScale());
    juce::String drawn, written;
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph (i).isWhitespace())
            drawn += juce::String::charToString (glyphs.getGlyph (i).getCharacter());
    for (auto c : text)
        if (!juce::CharacterFunctions::isWhitespace (c))
            written += juce::String::charToString (c);
    if (drawn != written)
        return "the text is cut: " + text;
    const auto space = label.getLocalBounds().toFloat().expanded (0.5f);
    for (int i = 0; i < glyphs.getNumGlyphs(); ++i)
        if (!glyphs.getGlyph (i).isWhitespace() && !space.contains (glyphs.getGlyph (i).getBounds()))
            return "the text runs out of its label: " + text;
    return {};
}

/** Whether the hint gives a reason for a hidden figure: no figures at all, no decay times (for EDT, T20 and
    T30), or the figure named. */
inline bool hintExplains (const juce::String& hint, const juce::String& name, bool decayTime)
{
    return hint.contains ("No figures") || (decayTime && hint.contains ("No decay times")) ||
           hint.contains (name + ",") || hint.contains (name + ":") || hint.contains (name + " ");
}

/** The bands the hint names (those listed after "Bands ", up to the colon). */
inline juce::StringArray bandsNamedOn (const juce::String& hint)
{
    juce::StringArray names;
    for (int at = hint.indexOf ("Bands "); at >= 0; at = hint.indexOf (at + 1, "Bands "))
    {
        auto list = juce::StringArray::fromTokens (
            hint.substring (at + 6).upToFirstOccurrenceOf (":", false, false), ",", {});
        list.trim();
        names.addArray (list);
    }
    return names;
}

/** The figures the hint withholds as uncertain (those named before "the noise leaves ... uncertain").
 */
inline juce::StringArray ratiosUncertainOn (const juce::String& hint)
{
    const int at = hint.indexOf (": the noise leaves");
    if (at < 0)
        return {};
    const auto before = hint.substring (0, at);
    auto names = juce::StringArray::fromTokens (before.substring (before.lastIndexOf ("No ") + 3), ",", {});
    names.trim();
    return names;
}

/** Runs the screen on a car for `updates` updates from its first figures on, checking each against the
    car's truth. */
inline CarReport measureCar (const Car& car, int updates)
{
    CarReport report;
    report.car = car;
    SteppedAcousticsScreen stepped (car.rate, car.scene);
    if (stepped.openError().isNotEmpty())
    {
        report.error = stepped.openError();
        return report;
    }
    auto& panel = stepped.screen();
    const auto truths = truthsOf (car, panel.analyserSettings);
    // A figure's truth is open only where it is open from every peak the measurement may have.
    const auto setTruths =
        [&truths] (Tally& t, const std::function<std::optional<Truth> (const CarTruth&)>& of)
    {
        for (const auto& truth : truths)
        {
            const auto one = of (truth).value_or (Truth::openBecause ("no truth for the band"));
            if (one.open.isEmpty())
                t.truths.push_back (one.value);
            else if (t.open.isEmpty())
                t.open = one.open;
        }
        if (!t.truths.empty())
            t.open = {};
        t.truth = t.truths.empty() ? 0.0 : t.truths.front();
    };
    for (size_t i = 0; i < std::size (figureRules); ++i)
    {
        Tally t;
        t.name = figureRules[i].name;
        t.relative = figureRules[i].relative;
        t.tolerance = figureRules[i].tolerance;
        setTruths (t, [i] (const CarTruth& truth) { return std::optional<Truth> (truth.figures[i]); });
        report.figures.push_back (t);
    }
    report.peaks = (int) truths.size();
    juce::Label* labels[] = {&panel.edtLabel, &panel.t20Label, &panel.t30Label, &panel.c50Label,
                             &panel.c80Label, &panel.d50Label, &panel.tsLabel};

    while (report.updates < updates)
    {
        if (!stepped.nextUpdate())
        {
            report.error = "the screen gave no update after " + juce::String (report.updates);
            break;
        }
        const int update = ++report.updates;
        const auto& r = panel.getResult();
        const auto hint = panel.hintLabel.getText();
        report.lastHint = hint;
        if (const auto why = whyNotWhole (panel.hintLabel); why.isNotEmpty() && report.error.isEmpty())
            report.error = "the hint at update " + juce::String (update) + " is not whole: " + why;
        const double values[] = {r.edtMs, r.t20Ms, r.t30Ms, r.c50Db, r.c80Db, r.d50Pct, r.tsMs};
        for (size_t i = 0; i < std::size (figureRules); ++i)
        {
            const bool shown = !labels[i]->getText().endsWith ("--");
            report.figures[i].add (update, shown, values[i],
                                   shown || hintExplains (hint, figureRules[i].name, i < 3), hint);
        }

        // TZO_ROOM_FAMILY_TRACE: each update's figures ("--" where hidden), bands and hint, for a look at
        // one car.
        if (std::getenv ("TZO_ROOM_FAMILY_TRACE") != nullptr)
        {
            juce::String line = "TRACE " + juce::String (update);
            for (size_t i = 0; i < std::size (figureRules); ++i)
                line << " " << figureRules[i].name << "="
                     << (labels[i]->getText().endsWith ("--") ? juce::String ("--")
                                                              : juce::String (values[i], 3));
            for (size_t i = 0; i < r.bandCentres.size(); ++i)
                line << " b" << juce::String (r.bandCentres[i], 0) << "=" << juce::String (r.bandT20Ms[i], 1);
            std::cout << line << " | " << hint << std::endl;
        }
        // The octave bands the screen shows at this update (from its last band analysis).
        const auto named = bandsNamedOn (hint);
        for (size_t i = 0; i < r.bandCentres.size(); ++i)
        {
            const auto centre = r.bandCentres[i];
            const auto name = BandRTStrip::centreLabel (centre);
            auto& tally = report.bands[centre];
            if (tally.name.isEmpty())
            {
                tally.name = "band " + name;
                tally.tolerance = bandTolerance;
                setTruths (tally,
                           [centre] (const CarTruth& truth)
                           {
                               const auto found = truth.bandT20s.find (centre);
                               return found == truth.bandT20s.end() ? std::nullopt
                                                                    : std::optional<Truth> (found->second);
                           });
            }
            const bool shown = r.bandT20Ms[i] > 0.0f;
            tally.add (update, shown, r.bandT20Ms[i],
                       shown || hint.contains ("No figures") || named.contains (name), hint);
        }
    }
    return report;
}

/** The report of a car in lines for the family script: "CAR" with what it is, one "FIG" line per figure and
    band, and "SCENE" with the scene when a check failed. */
inline juce::String reportLines (const CarReport& report)
{
    const auto& car = report.car;
    const auto prefix = "room-family " + juce::String (car.index) + " ";
    juce::String out =
        prefix + "CAR rate=" + juce::String ((int) car.rate) + " kind=" + car.kind +
        " speakers=" + juce::String ((int) car.scene.speakers.size()) +
        " peaks=" + juce::String (report.peaks) + " noise=" + juce::String (car.scene.noiseDb, 1) +
        " updates=" + juce::String (report.updates) + " failed=" + (report.failed() ? "1" : "0") +
        (report.error.isNotEmpty() ? " error=" + report.error.replaceCharacter (' ', '_') : juce::String()) +
        "\n";
    for (const auto& f : report.figures)
        out += prefix + "FIG " + f.line() + "\n";
    for (const auto& [centre, b] : report.bands)
        out += prefix + "FIG " + b.line() + "\n";
    if (report.failed())
    {
        out += prefix + "SCENE " + car.describe() + ": " + car.sceneLine() + "\n";
        out += prefix + "HINT " + report.lastHint + "\n";
        for (const auto& f : report.figures)
            if (f.firstFlip.isNotEmpty())
                out += prefix + "FLIP " + f.name + " at " + f.firstFlip + "\n";
        for (const auto& [centre, b] : report.bands)
            if (b.firstFlip.isNotEmpty())
                out += prefix + "FLIP " + b.name + " at " + b.firstFlip + "\n";
    }
    return out;
}
} // namespace tzo::test::roomfamily

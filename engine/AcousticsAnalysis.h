#pragma once

#include "engine/AcousticsResult.h"
#include "engine/NoiseCut.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/RoomAcoustics.h"
#include "engine/TransferFunctionAnalyser.h"

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

/** Room-acoustic figures from one measured impulse response, and the analyser settings the room acoustics
    screen measures with. Plain functions of their inputs; the decay integration, the line fits, the energy
    ratios, the STI estimate and the octave-band fits are the shared ones of RoomAcoustics. */
namespace AcousticsAnalysis
{
/** The figures of a response, in the order the screen shows them. */
enum class Figure
{
    edt,
    t20,
    t30,
    c50,
    c80,
    d50,
    ts
};
inline constexpr int figureCount = 7;

/** How far above the response's noise the decay must stand where a figure's reading ends for the figure to
    be given: the end of each decay time's fit (-10, -25 and -35 dB on the decay curve), the limit of C50, D50
    and C80 (50 and 80 ms), and for Ts where the decay holds the last tenth of its moment (ISO 3382-1 puts the
    end of an evaluation range 10 dB above the noise). For an exponential decay, EDT then needs it to start
    20 dB above the noise, T20 35 dB and T30 45 dB. */
inline constexpr float figureMarginDb = 10.0f;

/** A figure's margin (Broadband::marginDb) where no noise was judged, and the one under which the decay does
    not reach the figure's end at all: neither is a reading of how far it stands above the noise there. */
inline constexpr float unjudgedMarginDb = 1000.0f, unreachedMarginDb = -60.0f;

/** How far C50 and C80 (dB), and D50, Ts, EDT and T20 (as a share of them), may be uncertain and still be
    given, T30 as a share of it too, and the coverage factor of a reach the noise may carry a sample across
    (about 95 %: another start of the response within it counts). */
inline constexpr float clarityToleranceDb = 0.5f, ratioToleranceShare = 0.05f, t30ToleranceShare = 0.1f,
                       ratioCoverage = 2.0f;

/** The coverage factor a figure's standard uncertainty is expanded by to be held against its tolerance: about
    99.7 %, as for a band's T20. A figure must hold on every update, and what the noise leaves of it moves
    slowly, as the average it is read from does, so that it is one draw for many updates: at 95 %, one figure
    in twenty whose expanded uncertainty lies at its tolerance would be wrong over a whole stretch of them. */
inline constexpr float figureCoverage = 3.0f;

/** Figures of every update: the decay from the peak on and its fits, C50, C80, D50 and Ts. */
struct Broadband
{
    bool accepted = false;  // false: fewer than 16 samples from the peak to the end, or silent
    int tailStart = 0;      // peak index in the response
    int tailLength = 0;     // samples from the peak to the end
    int usableLength = 0;   // samples from the peak until the decay sinks into its noise floor
    int fitLimit = 0;       // samples the fits may use (the last quarter of the window is noise)
    int windowFitLimit = 0; // fitLimit before the noise cut
    bool cutAtNoiseFloor = false;
    // With the noise cut: the response is still falling where the fits must stop, without having met its
    // noise floor: the window is shorter than the decay, whose times are then not given (edt, t20 and t30
    // not valid). decayNeedsMs is how long a window the decay would need (for the part the fits use to sink
    // 35 dB at the pace of its end).
    bool decayOutlastsWindow = false;
    float decayNeedsMs = 0.0f;
    // With the noise cut: the room's decay, from its start (its line carried back to the peak, or past a low
    // unit's direct sound that stands out of it), stands less than shortestDecayRangeDb above the response's
    // noise floor (decayRangeDb). No figure can be read from it.
    bool noiseFound = false; // the noise was judged (a response as measured whose window holds its decay)
    bool decayInNoise = false;
    float decayRangeDb = 0.0f;
    // Where decayRangeDb is the mean of the ranges of the updates since the start: how far that mean may lie
    // from the range of the car (its expanded uncertainty, from the ranges' scatter); 0 where it is one
    // update's own, or where it was not judged by it.
    float decayRangeSpreadDb = 0.0f;
    // How far the decay stands above the noise past its first 10 dB (from the first 10 ms block 10 dB below
    // the loudest, past a low unit's direct sound): the part T20, T30, the energy ratios and Ts read.
    float lateRangeDb = 0.0f;
    // With the noise cut: the search found where the decay meets its noise, and the response was cut there.
    bool crossingFound = false;
    // With the noise cut: the response sinks into its noise before its decay has fallen 10 dB (no EDT), so
    // what the energy ratios and Ts would count after it is the line down to the noise carried on, not the
    // room: no figure is given.
    bool decaySunkEarly = false;
    // Per figure (by Figure): how far the decay stands above the noise where the figure's reading ends. A
    // figure whose margin is under figureMarginDb is not given.
    std::array<float, figureCount> marginDb{};
    bool givesNoFigures() const noexcept;
    /** Which energy ratios the response gives: one whose part of the decay it cannot hold above its noise is
        neither shown, recorded nor reported. */
    struct RatiosGiven
    {
        bool c50 = false, c80 = false, d50 = false, ts = false;
        bool any() const noexcept { return c50 || c80 || d50 || ts; }
    };
    RatiosGiven ratiosGiven;
    // Per energy ratio (C50 and C80 in dB, D50 and Ts as a share of them): the standard uncertainty the
    // response's noise leaves in it, through the energy of each part and through where the response starts
    // (its largest sample); 0 where no noise was judged. A ratio whose expanded uncertainty
    // (figureCoverage times it) exceeds its tolerance is not given.
    std::array<float, 4> ratioUncertainty{};
    // Per decay time (EDT, T20, T30): its standard uncertainty as a share of it, from the noise on every
    // sample (through the fit's slope and where its range ends) and from where a low unit's broad lobe has
    // its true largest sample, which it is read from; 0 where no noise was judged. One whose expanded
    // uncertainty (figureCoverage times it) exceeds its tolerance is not given.
    std::array<float, 3> timeUncertainty{};
    // Per figure (by Figure): how many updates' uncertainties the one above is the mean of (0: this update's
    // alone). See isStillSettling.
    std::array<int, figureCount> uncertaintyReadings{};
    std::vector<float> decayDb; // Schroeder decay of the tail, 0 dB at the peak
    DecayFit edt, t20, t30;     // the decay times given (valid)
    ClarityMetrics clarity;     // the energy ratios, given where ratiosGiven says
    DecayBeyondEnd beyondCut;   // the decay carried on past the noise cut, and the noise taken off
    double noisePower = 0.0;    // mean square of the noise the figures were judged against (0: none)
    // Per decay time (EDT, T20, T30): how far it moves, as a share of it, when either end of its range moves
    // by half a dB (see fitsSteadily).
    std::array<float, 3> fitSpread{};
    // The decay times as fitted, whether or not their margin is met (not valid: no fit, or the window does
    // not hold it): from the peak, or where the response's loudest lobe is broad, from where its samples
    // place its true largest.
    DecayFit readEdt, readT20, readT30;
};

/** How far a decay time may move, as a share of it, when either end of its range moves by half a dB, for it
    to be given (twice that for one shown at the last update): more, and the figure hangs on where exactly its
    range ends, which the noise of each update moves, and no one line stands for the decay there. */
inline constexpr float steadyFitShare = 0.1f;

/** Whether a figure is steady enough to be given: a decay time is not where it moves by more than
    steadyFitShare. A low unit's direct sound stands out of its room's decay and bends the curve's first part
    so; a low unit's few room modes, each with its own decay, bend or step its later part. The energy ratios
    always are. */
bool fitsSteadily (const Broadband& b, Figure f, bool shownBefore);

/** How uncertain a band's T20 may be, as a share of it, for it to be given (its t20Spread: the expanded
    uncertainty the noise leaves in it), and the coverage factor its standard uncertainty is expanded by:
    about 99.7 %, for a figure that must hold on every update of the strip, from a band whose noise holds few
    independent samples, so that its errors stray further than a normal spread's. */
inline constexpr float bandT20ToleranceShare = 0.05f, bandT20Coverage = 3.0f;

/** Whether a band's T20 is known well enough to be given: its t20Spread within bandT20ToleranceShare, widened
    by slackDb (as an amplitude) for one shown before. A band that holds a low unit's direct sound, or another
    band's, or a few room modes each with its own decay, may fall over its T20 range in steps, or fast and
    then slowly: where an end of its range lies where the curve hardly falls, the noise moves the figure far
    more than its share of the curve's level. */
bool bandFitsSteadily (const OctaveBandDecay& band, float slackDb = 0.0f);

/** Judges from a response's range (decayRangeDb) whether it gives no figure at all: decayInNoise where its
    decay starts less than shortestDecayRangeDb (lowered by slackDb) above the noise, else decaySunkEarly
    where it sinks into the noise before the EDT's 10 dB. */
void judgeDecayRange (Broadband& b, float slackDb = 0.0f);

/** Whether a response's decay has room for a figure: no noise was judged, or it gives figures at all
    (givesNoFigures), has the range hasRangeFor asks, and stands figureMarginDb above the noise where the
    figure's reading ends; each need lowered by slackDb. */
bool hasRoomFor (const Broadband& b, Figure f, float slackDb = 0.0f);

/** Whether the decay stands shortestDecayRangeDb (lowered by slackDb) above the noise over what a figure
    reads: the EDT reads the decay from its start, the other figures past its first 10 dB. Where the search
    found no crossing, the noise under the decay's first 10 dB is not known well enough to read them alone:
    the EDT too needs the range past them. */
bool hasRangeFor (const Broadband& b, Figure f, float slackDb = 0.0f);

/** Whether a figure is known well enough to be given: its expanded uncertainty within its tolerance, the
    tolerance widened by slackDb (as an amplitude). */
bool settles (const Broadband& b, Figure f, float slackDb = 0.0f);

/** A figure's standard uncertainty (dB for C50 and C80, a share for the others): a decay time's
    timeUncertainty, an energy ratio's ratioUncertainty. */
float& uncertaintyOf (Broadband& b, Figure f);

/** The expanded uncertainty of a figure (figureCoverage times its standard one), and its tolerance. */
float expandedUncertainty (const Broadband& b, Figure f);
float toleranceOf (Figure f);

/** From how many updates on the mean of a figure's uncertainties is known well enough to be held against its
    tolerance as it stands. The mean of n of them is itself uncertain by about one over sqrt (2 n) of it: from
    ten on by less than a quarter; fewer, as the first updates give, tell little of it, and one update whose
    noise puts the response's largest sample elsewhere moves it across the tolerance and back. */
inline constexpr int settledUncertaintyReadings = 10;

/** The expanded uncertainty a figure not shown yet is held to its tolerance by: expandedUncertainty, raised
    by one over sqrt (2 n) of it while its mean holds fewer than settledUncertaintyReadings updates (n of
    them, uncertaintyReadings), the most it may turn out to be. */
float settlingUncertainty (const Broadband& b, Figure f);

/** Whether a figure known well enough to be given (settles) may still turn out not to be, from the few
    updates its uncertainty is the mean of (settlingUncertainty beyond its tolerance): one not shown yet waits
    for more of them, so that it does not show on the first updates only to go again as they settle. */
bool isStillSettling (const Broadband& b, Figure f);

/** Whether a figure is given in dB (C50 and C80), not as a share of itself. */
bool isInDb (Figure f);

/** Whether a figure of a response was read at all (its fit made, or its ratio counted). */
bool isRead (const Broadband& b, Figure f);

/** Gives the figures `shown` marks that were read, and no other: sets edt, t20, t30 and ratiosGiven. */
void showOnly (Broadband& b, const std::array<bool, figureCount>& shown);

/** Analyses the tail of a response from its peak; irPostMs is the window length after the peak. With
    cutAtNoiseFloor (a response as measured), the decay, the ratios and the slow analyses stop where the
    response sinks into its noise floor, so the noise does not flatten the decay curve. */
Broadband analyseBroadband (const std::vector<float>& ir, float peakIndex, double sampleRate, float irPostMs,
                            bool cutAtNoiseFloor = false, const WeightedOff& weightedOff = WeightedOff{});

/** STI estimate of the usable tail from the octave bands that hold the sound (`bands`, as octaveBands gives
    them for the same response): 0 and "N/A" below 64 samples or without a usable band. */
StiResult estimateSti (const std::vector<float>& ir, const Broadband& b, double sampleRate,
                       const std::vector<OctaveBandDecay>& bands);

/** How far below the strongest octave band a band may lie and still hold its own decay: below that, what its
    band-pass passes of the strongest band outweighs what lies in it. */
inline constexpr float quietestHeardBandDb = 30.0f;

/** How far a band's loudest part must stand above the end of its window to hold a decay: less, and what the
    band holds is the measurement's noise. */
inline constexpr float shortestBandRangeDb = 20.0f;

/** How far the room's decay must stand above the response's noise floor for any of its figures to be read:
    less, and the decay times and energy ratios hang on the noise's draw of the moment (a low unit in a noisy
    cabin, whose share of the screen's noise is small against the cabin's). */
inline constexpr float shortestDecayRangeDb = 25.0f;

/** How far a decay must start above its noise for T20 and T30 (an octave band's too): the end of each fit
    (-25 and -35 dB) 10 dB above the noise. */
inline constexpr float t20RangeDb = 35.0f, t30RangeDb = 45.0f;

/** T20 and T30 per octave band (63 Hz ... 8 kHz below 0.45 times the rate); empty below 32 samples. A band
    more than quietestHeardBandDb below the strongest, or whose range (up to where its own fits stop, or the
    whole response's end where that is later) is less than shortestBandRangeDb, holds none of the sound: not
    heard, no figures. A heard band's decay is read as the broadband one is, from the same peak and with the
    same window: with the noise cut, its own noise is found, taken off and the energy lost under it counted
    in, and a band whose decay stands too little above its noise, or outlasts the window, or whose T20 is not
    steady (bandFitsSteadily), gives no figure. A band heard on the analysis before (its centre among
    heardBefore) stays heard while it lies within slackDb more of those needs: a band whose level lies at its
    need, which the noise of each analysis moves by hundredths of a dB, does not come and go with it. */
std::vector<OctaveBandDecay> octaveBands (const std::vector<float>& ir, const Broadband& b, double sampleRate,
                                          const std::vector<float>& heardBefore = {}, float slackDb = 0.0f);

/** Post-peak window of the screen's analyser: the chosen length limited to 85 % of the frame less 20 ms
    (at least 20 ms), and to no less than min(that, 50 ms). */
float irPostMsFor (int fftOrder, int irLengthId, double sampleRate);

/** The FFT-size id (1 ... 6: order 12 ... 17) the screen starts with at a sample rate: the shortest frame
    of order 16 or more that lasts at least 1.3 s (order 16 at 44.1 and 48 kHz, 17 at 88.2 and 96 kHz), so
    that the response window holds rooms up to 1.2 s and their decay does not wrap around the noise period;
    order 17 at higher rates. */
int defaultFftSizeId (double sampleRate);

/** What the screen says of a decay its window cannot hold, naming the setting that can: the shortest IR
    length (1 ... 6) whose window holds needsMs at the FFT size, else the smallest FFT size (1 ... 6) that
    holds it with the longest IR length; empty when the decay fits. */
juce::String settingThatHolds (float needsMs, int fftSizeId, int irLengthId, double sampleRate);

/** The analyser settings for an FFT-size id (1 ... 6: order 12 ... 17) and an IR-length id (1 ... 6). The
    screen plays a noise period of the frame's length (makeNoisePeriod), so the analyser takes its reference
    as periodic. */
TransferFunctionAnalyser::Settings settingsFor (int fftSizeId, int irLengthId, double sampleRate);

/** One period of 2^fftOrder samples of pink noise, to be played in a loop: the phases of the generator's
    noise with the magnitude of ideal pink noise in every bin (3 dB per octave down from 20 Hz, level below
    it, nothing at DC and half the rate), so that no bin of the measurement goes without excitation, at the
    generator's RMS level. Allocates; not for the audio thread. */
std::vector<float> makeNoisePeriod (PinkNoiseGenerator& noise, int fftOrder, double sampleRate);

/** Whether an update gives any broadband figure (a decay time or an energy ratio). One that gives none shows
    no STI and no band figure either. */
bool givesAnyFigure (const Broadband& b);

/** Whether an STI estimate stands beside an update's figures: only with its energy ratios (it reads the
    same decay against the same noise), and only when there is an estimate. */
bool showsSti (const Broadband& b, const StiResult& sti);

/** Records an update that gives figures: each decay time whose fit is valid, each energy ratio whose flag
    is set and the STI where showsSti, the others 0 and not given; present set. An update that gives no
    figure leaves the record as it was (the last update that gave figures) and returns false. */
bool fillBroadband (AcousticsResult& result, const Broadband& b, const StiResult& sti);

/** Replaces the record's band lists (0 where a band's T20 is not valid). */
void fillBands (AcousticsResult& result, const std::vector<OctaveBandDecay>& bands);
} // namespace AcousticsAnalysis

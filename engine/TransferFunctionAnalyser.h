#pragma once

#include "engine/RealFft.h"
#include "engine/WeightedOff.h"

#include <atomic>
#include <complex>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/** Live dual-channel transfer function from a reference signal (what is played) to a measurement signal
    (what the microphone hears): magnitude, phase, coherence, group delay, impulse response and latency.

    The audio thread only copies samples into two rings. A worker thread of the analyser's own cuts
    half-overlapping frames from the rings, estimates the delay of the measurement behind the reference once
    after every reset, aligns the two, averages cross and auto spectra and, after minFrames frames, publishes
    results under a mutex on every frame.

    A reset is a request: it marks where the samples after it begin and the worker starts over from there, so
    neither the audio thread nor a frame in progress ever mixes data from before and after it.
*/
class TransferFunctionAnalyser
{
public:
    /** The analysis settings, as a record an owner can keep a copy of. */
    struct Settings
    {
        int fftOrder = 14;       // frame length 2^fftOrder, 2 ... 18
        float averaging = 0.95f; // exponential averaging factor from the third frame on
        int minFrames = 20;      // frames averaged before results are published
        float irPreMs = 5.0f;    // impulse-response window before the peak
        float irPostMs = 150.0f; // impulse-response window after the peak
        int windowType = 0;      // 0 Hann, 1 Hamming, 2 Blackman, 3 rectangular

        /** The reference repeats every 2^fftOrder samples (a periodic noise of the frame's length). Every
            frame then holds one whole period of it: the reference is aligned circularly and not windowed,
            so a response as long as the frame comes out whole, not shortened by the window; and bins the
            reference leaves silent are left out of the impulse response instead of weighting every bin by
            its coherence. */
        bool periodicReference = false;
    };

    struct Results
    {
        std::vector<float> ir;   // windowed, faded, peak-normalised impulse response around the main peak
        WeightedOff weightedOff; // what a periodic reference's weighting of badly heard bins left out of ir
        std::vector<float> magnitudeDb, phaseDeg, coherence, groupDelayMs; // N/2 + 1 bins, k * rate / N Hz
        float latencyMs = 0.0f; // delay of the measurement behind the reference
        float peakMs = 0.0f;    // time of the impulse peak within the aligned frame
        int peakIndex = 0;      // index of the peak inside ir
        double sampleRate = 48000.0;
        bool valid = false; // false until the first publication
        // False while no delay stands out of the cross-correlation summed over the frames since the reset
        // (once found, it is kept until the next reset): the measurement arrives later than delayReachMs
        // behind the reference (or does not carry it at all), so the frames were not aligned and the
        // latency and the transfer function mean nothing.
        bool delayFound = true;
        float delayReachMs = 0.0f; // the longest delay the analyser can find at its frame length and rate
    };

    /** A delay found by cross-correlation, and whether its peak stood clearly out of the rest. */
    struct DelayEstimate
    {
        int samples = 0;
        bool found = true;
    };

    /** Above this ratio of the correlation's peak to the rms of its other lags, the peak counts as a delay
        found; two unrelated noises give about 4 over the lags searched. A sound of a narrow band, whose
        correlation is a lobe as wide as the lags searched, is found by the same ratio to what the bins of
        noise alone would give, its bins weighted by how well their phase holds over the frames. */
    static constexpr double delayPeakToNoise = 8.0;

    static constexpr int ringOrder = 18;
    static constexpr int ringSize = 1 << ringOrder;
    static constexpr int maxFftOrder = 18;
    static constexpr int minFftOrder = 2;

    TransferFunctionAnalyser();
    ~TransferFunctionAnalyser();

    // The settings, written by the owner at any time (the worker reads them at each frame).
    std::atomic<int> fftOrder{14};
    std::atomic<float> averaging{0.95f};
    std::atomic<int> minFrames{20};
    std::atomic<float> irPreMs{5.0f};
    std::atomic<float> irPostMs{150.0f};
    std::atomic<int> windowType{0};
    std::atomic<bool> periodicReference{false};

    /** Written by the owner when its device starts. */
    std::atomic<double> sampleRate{48000.0};

    /** While clear, pushes are ignored and the worker does nothing. */
    std::atomic<bool> enabled{false};

    /** Results were published since the last getResults or reset. */
    std::atomic<bool> newResults{false};

    void setSettings (const Settings& s) noexcept;
    Settings getSettings() const noexcept;

    /** Audio thread: stores n samples of each signal (ignored while not enabled) and wakes the worker. */
    void pushSamples (const float* reference, const float* measurement, int n) noexcept;

    /** Starts the averaging and the delay estimate over with the samples pushed from now on. The last
        published results stay readable (with their valid flag) until new ones replace them. */
    void reset();

    /** A copy of the latest results; clears newResults. */
    Results getResults();
    void getResults (Results& out);

    /** Publications since construction. A reader that keeps the count it last saw finds new results with
        getResultsIfNewer without taking them from other readers (newResults is a single shared flag). */
    std::uint64_t getPublicationCount() const noexcept { return publications.load(); }

    /** Copies the latest results and returns true when they were published after the count lastSeen, which
        is then brought up to date; otherwise leaves out alone. newResults is not touched. */
    bool getResultsIfNewer (Results& out, std::uint64_t& lastSeen);

    /** Frames in the current average (for progress displays). */
    int getFramesAveraged() const noexcept { return framesAveraged.load(); }

    /** True when the worker has nothing left to do with what was pushed so far: any reset has been taken
        up and the samples since the last analysed frame do not make a new one (its results, if any, are
        published). Always true while not enabled. A caller that pushes samples and then wants them
        analysed waits for this instead of for a time. */
    bool isIdle() const noexcept;

    /** Processes one frame of 2^fftOrder samples of each signal exactly as the worker does, publishing when
        enough frames are averaged. The worker calls it; call it directly only while the analyser is not
        enabled (tests, benchmarks). */
    void analyseFrame (const float* reference, const float* measurement);

    /** The delay in samples of the measurement behind the reference, by phase-transform cross-correlation
        of the first min(n, 4096) samples (0 when n < 512); lags 0 ... min(0.3 s, M / 2) - 1 are searched. */
    static int estimateDelay (const float* reference, const float* measurement, int n, double rate);

    /** estimateDelay with its verdict: found is false when the peak stands out neither of the other lags
        nor of the noise of the bins (delayPeakToNoise), or when a lag beyond those searched is larger, as
        when the measurement arrives later than the longest lag searched. Too short a frame or no rate gives
        0, found. */
    static DelayEstimate findDelay (const float* reference, const float* measurement, int n, double rate);

    /** The longest delay in samples findDelay searches for frames of n samples. */
    static int longestFindableDelay (int n, double rate);

private:
    void run();
    void processAvailableFrames();
    void startOverIfReset();
    /** Analyses one frame of 2^order samples of each signal: the order the frame was taken with, which the
        settings may change meanwhile. */
    void processFrame (const float* reference, const float* measurement, int order);
    void prepareFrame (int order, int kind);
    void keepWeightedOff (int bin, float weight, double noiseAgainstSound, float Hr, float Hi);
    void clearAverages();
    void realignAverages (int delay, int half);
    void searchDelay (const float* reference, const float* measurement, int n, double rate);
    static void addPhaseTransform (const float* reference, const float* measurement, int n,
                                   std::vector<double>& sumRe, std::vector<double>& sumIm);
    static DelayEstimate correlationPeak (const std::vector<double>& sumRe, const std::vector<double>& sumIm,
                                          int n, double rate, bool narrowBand = true);

    // Written by the audio thread while the worker reads; relaxed atomics keep that well defined, and a frame
    // whose samples were overwritten while the worker copied it is dropped.
    std::unique_ptr<std::atomic<float>[]> refRing, measRing;
    // Samples pushed since construction; 64 bits never wrap. Only its low ringOrder bits index the rings.
    std::atomic<std::uint64_t> writeCount{0};

    // reset() bumps resetGeneration and records the write count it happened at; the worker starts over.
    std::atomic<std::uint64_t> resetMark{0};
    std::atomic<std::uint32_t> resetGeneration{0};
    std::uint32_t workerGeneration = 0;
    int workerFrames = 0; // the worker's own count of frames in the averages

    // Worker state.
    std::uint64_t frameMark = 0;
    // frameMark and workerGeneration as published once the frame or the start-over is done (isIdle).
    std::atomic<std::uint64_t> analysedMark{0};
    std::atomic<std::uint32_t> takenGeneration{0};
    std::vector<double> avgCrossRe, avgCrossIm, avgRefPower, avgMeasPower;
    // Sum of the squared weights of the frames in the averages: the share of one frame's noise that is left
    // in them (1 for one frame, about 1 / 24 once an averaging of 0.92 has settled).
    double averagedNoiseShare = 1.0;
    std::atomic<int> framesAveraged{0};
    int delaySamples = -1;
    int averagedDelay = 0; // the delay the frames in the averages are aligned by
    bool delayFound = false;
    std::vector<double> delaySearchRe, delaySearchIm; // phase transforms summed while no delay is found
    std::vector<float> refFrame, measFrame, xBuffer, yBuffer, window;
    // A periodic reference's bins left out of the frame's response by its weighting, and their noise.
    std::vector<std::complex<float>> offBins;
    std::vector<float> offNoise;
    int windowOrder = -1, windowKind = -1;
    std::unique_ptr<RealFft> forwardFft, inverseFft;
    int fftPlanOrder = -1;

    Results results;
    std::mutex resultsMutex;
    std::atomic<std::uint64_t> publications{0};

    std::atomic<bool> running{true};
    std::atomic<bool> newData{false};
    std::unique_ptr<std::thread> worker;
    std::condition_variable wakeUp;
    std::mutex wakeMutex;
};

/** A new analyser with the default settings, its worker running, not enabled. */
std::unique_ptr<TransferFunctionAnalyser> makeTransferFunctionAnalyser();

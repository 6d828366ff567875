#include "engine/TransferFunctionAnalyser.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr std::uint64_t ringMask = (std::uint64_t) TransferFunctionAnalyser::ringSize - 1;
constexpr int rectangularWindow = 3;
// A bin of a periodic reference with less than this share of the mean bin power was not played.
constexpr double silentBinLevel = 1.0e-6;

bool isUsableRate (double rate)
{
    return std::isfinite (rate) && rate > 0.0;
}

bool allFinite (const float* x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite (x[i]))
            return false;
    return true;
}

// Index of the first largest magnitude; its parabolic refinement when it has two neighbours.
std::pair<int, float> findPeak (const float* a, int n)
{
    int p = 0;
    float best = n > 0 ? std::abs (a[0]) : 0.0f;
    for (int i = 1; i < n; ++i)
        if (std::abs (a[i]) > best)
        {
            best = std::abs (a[i]);
            p = i;
        }

    auto position = (float) p;
    if (p > 0 && p < n - 1)
    {
        const auto d = std::abs (a[p - 1]), e = std::abs (a[p + 1]);
        const auto f = d - 2.0f * std::abs (a[p]) + e;
        if (std::abs (f) > 1e-12f)
            position = (float) p + 0.5f * (d - e) / f;
    }
    return {p, position};
}

// Divides v by its largest magnitude, and returns that divisor (1 for a silent v).
float normaliseToPeak (std::vector<float>& v)
{
    float m = 0.0f;
    for (auto x : v)
        m = std::max (m, std::abs (x));
    if (!(m > 0.0f))
        return 1.0f;
    for (auto& x : v)
        x /= m;
    return m;
}

// A periodic noise plays nothing at DC, so the response's mean is not measured; left at 0, it would shift the
// whole circular response by minus its mean. Against a unit's peak that is nothing for a full-range one, but
// a low unit's response is long and low, with a large sum for its peak: a 40 Hz low-pass at 48 kHz would
// carry a floor some 45 dB under its peak through a frame of 1.4 s, where its room's decay is still to be
// read. A unit's response is smooth at the lowest frequencies: when the first bin above DC was played, its
// real part stands for the DC bin (the two differ by the square of that bin's phase turn over the response's
// length).
void fillUnplayedMean (std::vector<float>& spectrum, int half)
{
    if (half < 2 || spectrum[0] != 0.0f || (spectrum[2] == 0.0f && spectrum[3] == 0.0f))
        return;
    spectrum[0] = spectrum[2];
    spectrum[1] = 0.0f;
}
} // namespace

TransferFunctionAnalyser::TransferFunctionAnalyser()
    : refRing (new std::atomic<float>[ringSize]), measRing (new std::atomic<float>[ringSize])
{
    for (int i = 0; i < ringSize; ++i)
    {
        refRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
        measRing[(size_t) i].store (0.0f, std::memory_order_relaxed);
    }
    worker = std::make_unique<std::thread> ([this] { run(); });
}

TransferFunctionAnalyser::~TransferFunctionAnalyser()
{
    {
        std::lock_guard<std::mutex> lock (wakeMutex);
        running = false;
    }
    wakeUp.notify_all();
    if (worker != nullptr && worker->joinable())
        worker->join();
}

void TransferFunctionAnalyser::setSettings (const Settings& s) noexcept
{
    fftOrder = s.fftOrder;
    averaging = s.averaging;
    minFrames = s.minFrames;
    irPreMs = s.irPreMs;
    irPostMs = s.irPostMs;
    windowType = s.windowType;
    periodicReference = s.periodicReference;
}

TransferFunctionAnalyser::Settings TransferFunctionAnalyser::getSettings() const noexcept
{
    return {fftOrder.load(), averaging.load(),  minFrames.load(),        irPreMs.load(),
            irPostMs.load(), windowType.load(), periodicReference.load()};
}

//==============================================================================
void TransferFunctionAnalyser::pushSamples (const float* reference, const float* measurement, int n) noexcept
{
    if (!enabled.load (std::memory_order_relaxed) || reference == nullptr || measurement == nullptr || n <= 0)
        return;

    // Only the last ringSize samples of a longer block can be kept.
    const int skip = std::max (0, n - ringSize);
    auto count = writeCount.load (std::memory_order_relaxed) + (std::uint64_t) skip;
    for (int i = skip; i < n; ++i, ++count)
    {
        refRing[(size_t) (count & ringMask)].store (reference[i], std::memory_order_relaxed);
        measRing[(size_t) (count & ringMask)].store (measurement[i], std::memory_order_relaxed);
    }
    writeCount.store (count, std::memory_order_release);

    newData = true;
    wakeUp.notify_one(); // without the mutex: a missed wake-up costs at most the next block or the timeout
}

void TransferFunctionAnalyser::reset()
{
    std::lock_guard<std::mutex> lock (resultsMutex);
    resetMark.store (writeCount.load (std::memory_order_acquire));
    resetGeneration.fetch_add (1, std::memory_order_acq_rel);
    framesAveraged = 0;
    newResults = false;
}

TransferFunctionAnalyser::Results TransferFunctionAnalyser::getResults()
{
    std::lock_guard<std::mutex> lock (resultsMutex);
    newResults = false;
    return results;
}

void TransferFunctionAnalyser::getResults (Results& out)
{
    out = getResults();
}

bool TransferFunctionAnalyser::getResultsIfNewer (Results& out, std::uint64_t& lastSeen)
{
    std::lock_guard<std::mutex> lock (resultsMutex);
    auto count = publications.load();
    if (count == lastSeen)
        return false;
    lastSeen = count;
    out = results;
    return true;
}

//==============================================================================
void TransferFunctionAnalyser::run()
{
    bool samplesFlowing = false;
    while (running.load())
    {
        {
            // While samples flow, a wake-up missed by a push is made good by the next push or the short
            // timeout. Once none come (disabled, or the device sends nothing to analyse) the worker sleeps
            // longer, so that an idle program does not wake it ten times a second; a push wakes it at once.
            const auto timeout = std::chrono::milliseconds (samplesFlowing && enabled.load() ? 100 : 1000);
            std::unique_lock<std::mutex> lock (wakeMutex);
            samplesFlowing =
                wakeUp.wait_for (lock, timeout, [this] { return newData.load() || !running.load(); });
        }
        if (!running.load())
            break;

        // Cleared even while disabled, so that a last push before disabling cannot keep the loop spinning.
        // A frame that could not be copied (the ring went round meanwhile) is tried again at the timeout.
        const bool fresh = newData.exchange (false);
        if (enabled.load() && (fresh || !isIdle()))
            processAvailableFrames();
    }
    running = false;
}

void TransferFunctionAnalyser::startOverIfReset()
{
    const auto generation = resetGeneration.load (std::memory_order_acquire);
    if (generation == workerGeneration)
        return;

    workerGeneration = generation;
    frameMark = resetMark.load (std::memory_order_acquire);
    clearAverages();
    delaySamples = -1;
    delayFound = false;
    delaySearchRe.clear();
    delaySearchIm.clear();
    analysedMark.store (frameMark, std::memory_order_release);
    takenGeneration.store (generation, std::memory_order_release);
}

bool TransferFunctionAnalyser::isIdle() const noexcept
{
    if (!enabled.load())
        return true;
    if (resetGeneration.load (std::memory_order_acquire) != takenGeneration.load (std::memory_order_acquire))
        return false;

    const int order = std::clamp (fftOrder.load(), minFftOrder, maxFftOrder);
    const auto N = (std::uint64_t) 1 << order;
    const auto mark = analysedMark.load (std::memory_order_acquire);
    const auto c = writeCount.load (std::memory_order_acquire);
    return c < mark || c - mark < N + N / 4;
}

void TransferFunctionAnalyser::processAvailableFrames()
{
    startOverIfReset();

    const int order = std::clamp (fftOrder.load(), minFftOrder, maxFftOrder);
    const auto N = (std::uint64_t) 1 << order;
    const auto q = N / 4;

    const auto c = writeCount.load (std::memory_order_acquire);
    if (c < frameMark || c - frameMark < N + q)
        return; // not enough new samples

    refFrame.resize ((size_t) N);
    measFrame.resize ((size_t) N);
    const auto first = c - N;
    for (std::uint64_t i = 0; i < N; ++i)
    {
        refFrame[(size_t) i] = refRing[(size_t) ((first + i) & ringMask)].load (std::memory_order_relaxed);
        measFrame[(size_t) i] = measRing[(size_t) ((first + i) & ringMask)].load (std::memory_order_relaxed);
    }

    // When the audio thread went round the ring while we copied, the oldest samples may be newer ones.
    if (writeCount.load (std::memory_order_acquire) - first > (std::uint64_t) ringSize)
        return;

    frameMark = c - N + q;
    processFrame (refFrame.data(), measFrame.data(), order);
    analysedMark.store (frameMark, std::memory_order_release);
}

void TransferFunctionAnalyser::analyseFrame (const float* reference, const float* measurement)
{
    startOverIfReset();
    processFrame (reference, measurement, std::clamp (fftOrder.load(), minFftOrder, maxFftOrder));
}

//==============================================================================
int TransferFunctionAnalyser::estimateDelay (const float* reference, const float* measurement, int n,
                                             double rate)
{
    return findDelay (reference, measurement, n, rate).samples;
}

namespace
{
int delayFftOrder (int n)
{
    int order = 9;
    while (order < 12 && (2 << order) <= n)
        ++order;
    return order;
}
} // namespace

int TransferFunctionAnalyser::longestFindableDelay (int n, double rate)
{
    if (n < 512 || !isUsableRate (rate))
        return 0;
    return (int) std::min ((double) (1 << delayFftOrder (n)) / 2, rate * 0.3) - 1;
}

TransferFunctionAnalyser::DelayEstimate
TransferFunctionAnalyser::findDelay (const float* reference, const float* measurement, int n, double rate)
{
    if (n < 512 || !isUsableRate (rate))
        return {};
    std::vector<double> sumRe, sumIm;
    addPhaseTransform (reference, measurement, n, sumRe, sumIm);
    return correlationPeak (sumRe, sumIm, n, rate);
}

void TransferFunctionAnalyser::addPhaseTransform (const float* reference, const float* measurement, int n,
                                                  std::vector<double>& sumRe, std::vector<double>& sumIm)
{
    const int order = delayFftOrder (n);
    const int M = 1 << order;
    sumRe.resize ((size_t) M / 2, 0.0);
    sumIm.resize ((size_t) M / 2, 0.0);

    const auto bufferSize = RealFft::bufferSize (order);
    FftBuffer x (bufferSize, 0.0f), y (bufferSize, 0.0f);
    for (int j = 0; j < M; ++j)
    {
        const auto w = (float) ((1.0 - std::cos (2.0 * pi * j / M)) * 0.5);
        x[(size_t) j] = w * reference[j];
        y[(size_t) j] = w * measurement[j];
    }
    const RealFft forward (order, x.data(), RealFft::Direction::forward);
    forward.perform();
    forward.perform (y.data());

    // Phase transform: only the phase of conj(X) * Y remains.
    for (int k = 0; k < M / 2; ++k)
    {
        const double xr = x[(size_t) (2 * k)], xi = x[(size_t) (2 * k) + 1];
        const double yr = y[(size_t) (2 * k)], yi = y[(size_t) (2 * k) + 1];
        const auto re = xr * yr + xi * yi, im = xr * yi - xi * yr;
        const auto norm = std::sqrt (xr * xr + xi * xi) * std::sqrt (yr * yr + yi * yi) + 1e-15;
        sumRe[(size_t) k] += re / norm;
        sumIm[(size_t) k] += im / norm;
    }
}

namespace
{
// The correlation over lags 0 ... M - 1 of phase transforms summed over frames: of each bin's sum, or,
// weighted, of each bin's sum times its own magnitude.
FftBuffer correlationOf (const std::vector<double>& sumRe, const std::vector<double>& sumIm, int order,
                         bool weighted)
{
    const int M = 1 << order;
    FftBuffer x (RealFft::bufferSize (order), 0.0f);
    for (int k = 0; k < M / 2 && k < (int) sumRe.size(); ++k)
    {
        const double re = sumRe[(size_t) k], im = sumIm[(size_t) k];
        const double weight = weighted ? std::sqrt (re * re + im * im) : 1.0;
        x[(size_t) (2 * k)] = (float) (weight * re);
        x[(size_t) (2 * k) + 1] = (float) (weight * im);
    }
    x[(size_t) M] = x[(size_t) M + 1] = 0.0f; // the Nyquist bin stays 0
    RealFft (order, x.data(), RealFft::Direction::inverse).perform();
    return x;
}

// A sound that fills only a narrow band (a low unit alone) correlates over a lobe as wide as the lags
// searched, so it never stands out of the other lags, though the frames hold it. Its bins tell it from the
// noise: summed over the frames, a bin the sound fills grows as their number, a bin of noise alone as its
// square root, and most bins hold only noise. Each bin weighted by its own magnitude, the sound's bins
// outweigh the noise's more with every frame. The lags of the noise's bins alone would scatter by the rms
// their median gives (a sum of random phasors has an exponential power, whose square has a mean of 2 / ln^2 2
// times its median): the peak must stand out of that, and be the largest of all lags, searched or not, as a
// sound later than the lags searched peaks beyond them.
TransferFunctionAnalyser::DelayEstimate
narrowBandPeak (const std::vector<double>& sumRe, const std::vector<double>& sumIm, int order, int maxLag)
{
    const int M = 1 << order;
    const auto x = correlationOf (sumRe, sumIm, order, true);
    int best = 0;
    double lagSquares = 0.0;
    for (int lag = 0; lag < M; ++lag)
    {
        lagSquares += (double) x[(size_t) lag] * x[(size_t) lag];
        if (std::abs (x[(size_t) lag]) > std::abs (x[(size_t) best]))
            best = lag;
    }
    std::vector<double> binPower;
    double binSum = 0.0;
    for (size_t k = 0; k < sumRe.size() && (int) k < M / 2; ++k)
    {
        const double p = sumRe[k] * sumRe[k] + sumIm[k] * sumIm[k];
        binSum += p * p;
        if (p > 0.0)
            binPower.push_back (p * p);
    }
    if (best >= maxLag || binPower.empty())
        return {best, false};
    const auto middle = binPower.begin() + (std::ptrdiff_t) (binPower.size() / 2);
    std::nth_element (binPower.begin(), middle, binPower.end());
    const double ln2 = std::log (2.0);
    const double noiseBinPower = *middle * 2.0 / (ln2 * ln2);
    // The lags' mean square is in proportion to the bins' mean power (Parseval).
    const double binMean = binSum / (double) std::min ((int) sumRe.size(), M / 2);
    const double noiseRms = std::sqrt (lagSquares / M * noiseBinPower / binMean);
    return {best, std::abs (x[(size_t) best]) > TransferFunctionAnalyser::delayPeakToNoise * noiseRms};
}
} // namespace

TransferFunctionAnalyser::DelayEstimate
TransferFunctionAnalyser::correlationPeak (const std::vector<double>& sumRe, const std::vector<double>& sumIm,
                                           int n, double rate, bool narrowBand)
{
    const int order = delayFftOrder (n);
    const auto x = correlationOf (sumRe, sumIm, order, false);

    // The magnitude is compared, so that a measurement of inverted polarity is found at its true lag.
    const int maxLag = longestFindableDelay (n, rate) + 1;
    int best = 0;
    for (int lag = 1; lag < maxLag; ++lag)
        if (std::abs (x[(size_t) lag]) > std::abs (x[(size_t) best]))
            best = lag;

    // The peak against the other lags (a few lags either side of it belong to the peak itself).
    constexpr int peakWidth = 8;
    double sum = 0.0;
    int count = 0;
    for (int lag = 0; lag < maxLag; ++lag)
        if (std::abs (lag - best) > peakWidth)
        {
            sum += (double) x[(size_t) lag] * x[(size_t) lag];
            ++count;
        }
    const double rms = count > 0 ? std::sqrt (sum / count) : 0.0;
    const double peak = std::abs (x[(size_t) best]);
    if (peak > 0.0 && peak > delayPeakToNoise * rms)
        return {best, true};
    if (!narrowBand)
        return {best, false};
    const auto narrow = narrowBandPeak (sumRe, sumIm, order, maxLag);
    return narrow.found ? narrow : DelayEstimate{best, false};
}

// One frame of a reverberant room may not show its delay above the correlation of the tail: until a delay
// stands out, every frame adds its phase transform to the search and the best lag so far aligns the frames.
// The frames averaged before the delay was found were aligned by a guess, so the averages start over. The
// frames of a periodic reference are turned onto each new guess and average as one without a delay found: a
// narrow band's delay, found only after many frames, would start them over for nothing.
void TransferFunctionAnalyser::searchDelay (const float* r, const float* m, int N, double rate)
{
    if (N < 512 || !isUsableRate (rate))
    {
        delaySamples = 0;
        delayFound = true;
        return;
    }
    addPhaseTransform (r, m, N, delaySearchRe, delaySearchIm);
    const auto estimate = correlationPeak (delaySearchRe, delaySearchIm, N, rate, !periodicReference.load());
    delaySamples = estimate.samples;
    delayFound = estimate.found;
    if (delayFound && workerFrames > 0)
        clearAverages();
}

void TransferFunctionAnalyser::clearAverages()
{
    avgCrossRe.clear();
    avgCrossIm.clear();
    avgRefPower.clear();
    avgMeasPower.clear();
    workerFrames = 0;
    framesAveraged = 0;
}

// Until a delay stands out, the best lag so far moves from frame to frame (a low unit in a noisy cabin may
// never give one that stands out). Frames averaged at one lag and added at another would cancel each other
// and leave an incoherent part that only the averaging's decay wears away, over dozens of frames. A periodic
// reference is rotated by the lag, so a frame aligned by another lag differs only by a phase ramp across its
// cross spectrum: the averages are turned onto the new lag, and every frame keeps its weight.
void TransferFunctionAnalyser::realignAverages (int delay, int half)
{
    const int shift = delay - averagedDelay;
    averagedDelay = delay;
    if (shift == 0 || (int) avgCrossRe.size() != half + 1)
        return;
    const double step = pi * (double) shift / (double) half;
    for (int k = 0; k <= half; ++k)
    {
        const double c = std::cos (step * k), s = std::sin (step * k);
        const double re = avgCrossRe[(size_t) k], im = avgCrossIm[(size_t) k];
        avgCrossRe[(size_t) k] = re * c - im * s;
        avgCrossIm[(size_t) k] = re * s + im * c;
    }
}

void TransferFunctionAnalyser::prepareFrame (int order, int kind)
{
    const int N = 1 << order;
    if (fftPlanOrder != order)
    {
        xBuffer.assign (RealFft::bufferSize (order), 0.0f);
        offBins.assign (((size_t) 1 << order) / 2 + 1, {});
        offNoise.assign (offBins.size(), 0.0f);
        yBuffer.assign (RealFft::bufferSize (order), 0.0f);
        forwardFft = std::make_unique<RealFft> (order, xBuffer.data(), RealFft::Direction::forward);
        inverseFft = std::make_unique<RealFft> (order, xBuffer.data(), RealFft::Direction::inverse);
        fftPlanOrder = order;
    }
    if (windowOrder != order || windowKind != kind)
    {
        window.resize ((size_t) N);
        for (int j = 0; j < N; ++j)
        {
            const auto phi = 6.2831855f * (float) j / (float) N;
            switch (kind)
            {
            case 1:
                window[(size_t) j] = 0.54f - 0.46f * std::cos (phi);
                break;
            case 2:
                window[(size_t) j] = 0.42f - 0.5f * std::cos (phi) + 0.08f * std::cos (2.0f * phi);
                break;
            case 3:
                window[(size_t) j] = 1.0f;
                break;
            default:
                window[(size_t) j] = (1.0f - std::cos (phi)) * 0.5f;
                break;
            }
        }
        windowOrder = order;
        windowKind = kind;
    }
}

void TransferFunctionAnalyser::processFrame (const float* r, const float* m, int order)
{
    const int N = 1 << order, half = N / 2;
    const double rate = sampleRate.load();

    // A frame with samples that are not numbers would poison the averages until the next reset.
    if (!allFinite (r, N) || !allFinite (m, N))
        return;

    if (!delayFound)
        searchDelay (r, m, N, rate);
    const int D = std::clamp (delaySamples, 0, half);

    const bool periodic = periodicReference.load();
    prepareFrame (order, periodic ? rectangularWindow : std::clamp (windowType.load(), 0, 3));

    // The reference is delayed by D samples to line up with the measurement. A periodic reference is
    // rotated: what it played before the frame is the end of the same period.
    std::fill (xBuffer.begin(), xBuffer.end(), 0.0f);
    std::fill (yBuffer.begin(), yBuffer.end(), 0.0f);
    for (int j = periodic ? 0 : D; j < N; ++j)
        xBuffer[(size_t) j] = window[(size_t) j] * r[j >= D ? j - D : j - D + N];
    for (int j = 0; j < N; ++j)
        yBuffer[(size_t) j] = window[(size_t) j] * m[j];
    forwardFft->perform();
    forwardFft->perform (yBuffer.data());

    if (periodic)
        realignAverages (D, half);

    double g = 1.0;
    if ((int) avgCrossRe.size() != half + 1)
    {
        avgCrossRe.assign ((size_t) half + 1, 0.0);
        avgCrossIm.assign ((size_t) half + 1, 0.0);
        avgRefPower.assign ((size_t) half + 1, 0.0);
        avgMeasPower.assign ((size_t) half + 1, 0.0);
        workerFrames = 0;
        averagedNoiseShare = 0.0;
    }
    else if (workerFrames <= 1)
        g = 1.0 / (workerFrames + 1);
    else
        g = 1.0 - std::clamp ((double) averaging.load(), 0.0, 1.0);
    const double h = 1.0 - g;
    averagedNoiseShare = h * h * averagedNoiseShare + g * g;

    for (int k = 0; k <= half; ++k)
    {
        const double xr = xBuffer[(size_t) (2 * k)], xi = xBuffer[(size_t) (2 * k) + 1];
        const double yr = yBuffer[(size_t) (2 * k)], yi = yBuffer[(size_t) (2 * k) + 1];
        avgCrossRe[(size_t) k] = h * avgCrossRe[(size_t) k] + g * (xr * yr + xi * yi);
        avgCrossIm[(size_t) k] = h * avgCrossIm[(size_t) k] + g * (xr * yi - xi * yr);
        avgRefPower[(size_t) k] = h * avgRefPower[(size_t) k] + g * (xr * xr + xi * xi);
        avgMeasPower[(size_t) k] = h * avgMeasPower[(size_t) k] + g * (yr * yr + yi * yi);
    }

    const int frames = ++workerFrames;
    {
        // A reset while this frame was worked on has zeroed the count: the frame belongs to the old
        // measurement.
        std::lock_guard<std::mutex> lock (resultsMutex);
        if (resetGeneration.load (std::memory_order_acquire) == workerGeneration)
            framesAveraged = frames;
    }
    if (frames < minFrames.load())
        return;

    // Without a sample rate no time can be given, and without reference energy there is no transfer function.
    double referenceEnergy = 0.0;
    for (auto p : avgRefPower)
        referenceEnergy += p;
    if (!isUsableRate (rate) || !(referenceEnergy > 0.0))
        return;

    Results out;
    out.magnitudeDb.resize ((size_t) half + 1);
    out.phaseDeg.resize ((size_t) half + 1);
    out.coherence.resize ((size_t) half + 1);
    out.groupDelayMs.assign ((size_t) half + 1, 0.0f);

    // The impulse spectrum goes into xBuffer: bins weighted by the square of their coherence, or for a
    // periodic reference, which every frame explains whole, the bins it excites.
    const double meanReferencePower = referenceEnergy / (half + 1);
    // What a periodic reference leaves of a bin's averaged response once the noise in it is taken away: the
    // noise of one frame against its sound is (1 - coherence) / coherence, the averages keep
    // averagedNoiseShare of it. A bin the speakers do not reach (above a low unit's band) holds only the
    // cabin's noise; at full weight every such bin adds to a floor under the whole response.
    const auto noiseAgainstSound = [this] (double coherence)
    {
        return coherence <= 0.0 ? std::numeric_limits<double>::infinity()
                                : averagedNoiseShare * (1.0 - coherence) / coherence;
    };
    const auto heardShare = [] (double noiseShare)
    { return (float) std::clamp (1.0 - noiseShare, 0.0, 1.0); };
    for (int k = 0; k <= half; ++k)
    {
        const auto A = avgRefPower[(size_t) k] + 1e-20;
        const auto Hr = (float) (avgCrossRe[(size_t) k] / A), Hi = (float) (avgCrossIm[(size_t) k] / A);
        const auto cross2 =
            avgCrossRe[(size_t) k] * avgCrossRe[(size_t) k] + avgCrossIm[(size_t) k] * avgCrossIm[(size_t) k];
        const auto coh = (float) std::clamp (
            cross2 / (avgRefPower[(size_t) k] * avgMeasPower[(size_t) k] + 1e-20), 0.0, 1.0);

        out.phaseDeg[(size_t) k] = (float) (std::atan2 (Hi, Hr) * 180.0 / pi);
        out.coherence[(size_t) k] = coh;
        out.magnitudeDb[(size_t) k] = (float) (20.0 * std::log10 (std::sqrt (Hr * Hr + Hi * Hi) + 1e-10));
        const bool played = periodic && avgRefPower[(size_t) k] > silentBinLevel * meanReferencePower;
        const double noise = noiseAgainstSound ((double) coh);
        const float weight = periodic ? (played ? heardShare (noise) : 0.0f) : coh * coh;
        xBuffer[(size_t) (2 * k)] = weight * Hr;
        xBuffer[(size_t) (2 * k) + 1] = weight * Hi;
        if (periodic)
            keepWeightedOff (k, played ? weight : 1.0f, played ? noise : 0.0, Hr, Hi);
    }
    if (periodic)
    {
        fillUnplayedMean (xBuffer, half);
        if (offBins[0] == std::complex<float>())
            offBins[0] = offBins[1].real();
    }

    const double deltaF = rate * 0.5 / std::max (1, half);
    for (int k = 1; k < half; ++k)
    {
        double dphi = (double) out.phaseDeg[(size_t) k + 1] - out.phaseDeg[(size_t) k - 1];
        while (dphi > 180.0)
            dphi -= 360.0;
        while (dphi < -180.0)
            dphi += 360.0;
        out.groupDelayMs[(size_t) k] = (float) (-(dphi * pi / 180.0) / (4.0 * pi * deltaF) * 1000.0);
    }
    if (half >= 2)
    {
        out.groupDelayMs[0] = out.groupDelayMs[1];
        out.groupDelayMs[(size_t) half] = out.groupDelayMs[(size_t) half - 1];
    }

    inverseFft->perform();
    std::vector<float> a (xBuffer.begin(), xBuffer.begin() + N);
    const float scale = normaliseToPeak (a);
    const auto [p, position] = findPeak (a.data(), N);

    // The window around the peak. Once the signals are aligned the peak sits near index 0, and what comes
    // before it lies at the end of the circular inverse transform: take it from there, so that the fade-in
    // covers only the time before the peak and the direct sound stays in the response.
    const int pre = std::clamp ((int) std::floor (irPreMs.load() * rate / 1000.0), 0, N - 1);
    const int post = std::clamp ((int) std::floor (irPostMs.load() * rate / 1000.0), 1, N);
    // The inverse transform is circular in its lag, periodic reference or not: after a peak late in the frame
    // (the delay found overshoots it, or was taken from another, weaker arrival) the response goes on at the
    // frame's start. So the window has the same length wherever the peak falls.
    const int end = p + post;
    const int start = std::max (p - pre, end - N);
    const int L = end - start;
    out.ir.resize ((size_t) L);
    for (int i = 0; i < L; ++i)
        out.ir[(size_t) i] = a[(size_t) ((start + i + N) % N)];

    const int fadeIn = std::min (L / 8, pre);
    for (int i = 0; i < fadeIn; ++i)
        out.ir[(size_t) i] *= 0.5f * (1.0f - std::cos (3.14159265f * (float) i / (float) fadeIn));
    const int fadeOut = std::min (L / 4, post / 4);
    for (int k = 0; k < fadeOut; ++k)
        out.ir[(size_t) (L - fadeOut + k)] *=
            0.5f * (1.0f + std::cos (3.14159265f * (float) k / (float) fadeOut));
    const float windowScale = normaliseToPeak (out.ir);
    if (periodic)
        out.weightedOff = WeightedOff (offBins, offNoise, N, start, fadeIn, scale * windowScale);

    // A peak in the frame's second half lies before lag 0 (the delay found overshoots the peak by a few
    // samples, as a band-limited response's correlation may): counted from the frame's end, unless that
    // would put the measurement ahead of the reference.
    const int lag = p > half && p - N + D >= 0 ? p - N : p;
    out.latencyMs = (float) ((lag + D) * 1000.0 / rate);
    out.peakMs = (float) (position * 1000.0 / rate);
    out.peakIndex = p - start;
    out.sampleRate = rate;
    out.valid = true;
    out.delayFound = delayFound;
    out.delayReachMs = (float) (longestFindableDelay (N, rate) * 1000.0 / rate);

    std::lock_guard<std::mutex> lock (resultsMutex);
    if (resetGeneration.load (std::memory_order_acquire) != workerGeneration)
        return; // reset while this frame was being processed: its results belong to the old measurement
    results = std::move (out);
    publications.fetch_add (1);
    newResults = true;
}

void TransferFunctionAnalyser::keepWeightedOff (int bin, float weight, double noiseAgainstSound, float Hr,
                                                float Hi)
{
    // The bin's averaged power holds its sound and its noise, the noise noiseAgainstSound times the sound:
    // its noise is that over one more of its power (all of it where no sound is heard). The part left out
    // holds that noise times the square of one less the weight.
    const float off = 1.0f - weight;
    const double power = (double) Hr * Hr + (double) Hi * Hi,
                 noise = std::isinf (noiseAgainstSound)
                             ? power
                             : power * noiseAgainstSound / (1.0 + noiseAgainstSound);
    offBins[(size_t) bin] = {off * Hr, off * Hi};
    offNoise[(size_t) bin] = (float) (off * off * noise);
}

std::unique_ptr<TransferFunctionAnalyser> makeTransferFunctionAnalyser()
{
    return std::make_unique<TransferFunctionAnalyser>();
}

/*
 * Checks the real transform against a directly summed DFT, and the plan cache behind it: estimated
 * and measured plans, measuring in the background, FFTW wisdom kept in a file, and lookups while
 * the planner is busy. A transform uses a plan held in a slot for its order, direction and buffer
 * alignment, and a slot's plan can be replaced by a measured one later. The cache, its planning
 * mode and FFTW's wisdom belong to the whole process, so the tests share them; each sets the mode
 * it needs and puts the old one back.
 */
#include <gtest/gtest.h>

#include "engine/FftPlanCache.h"
#include "engine/RealFft.h"
#include "tests/TestSupport.h"

#include <fftw3.h>

#include <atomic>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <complex>
#include <thread>

namespace
{
/** Switches the process-wide planning mode for one test. */
struct PlanningForTest
{
    // The old mode is read in the initialiser, before the body replaces it. The destructor puts it
    // back even when a failed ASSERT leaves the test early.
    explicit PlanningForTest (FftPlanCache::Planning planning)
        : previous (FftPlanCache::getInstance().getPlanning())
    {
        FftPlanCache::getInstance().setPlanning (planning);
    }
    ~PlanningForTest() { FftPlanCache::getInstance().setPlanning (previous); }
    FftPlanCache::Planning previous;
};

std::vector<float> testSignal (int n)
{
    std::vector<float> x ((size_t) n);
    // The fixed seed gives the same samples in every call, so a signal can be made again for
    // comparison.
    juce::Random random (17);
    for (auto& v : x)
        v = random.nextFloat() * 2.0f - 1.0f;
    return x;
}

// One bin summed in double precision without scaling, so the forward transform is expected to be
// unscaled as well.
std::complex<double> dftBin (const std::vector<float>& x, int k)
{
    std::complex<double> sum;
    const auto n = (double) x.size();
    for (size_t i = 0; i < x.size(); ++i)
        sum += (double) x[i] *
               std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * (double) k * (double) i / n);
    return sum;
}

/** Checks a forward transform of x against the direct DFT and the inverse against x, on a buffer that sits
    offsetFloats past an aligned one. */
void expectTransformsRight (int order, int offsetFloats, const char* what)
{
    const int n = 1 << order;
    const auto x = testSignal (n);
    // The transforms are made on one buffer and run on another, shifted by up to two floats. An
    // FFTW plan may only run on memory aligned like the memory it was made for, so this catches a
    // plan reused across alignments. The four extra floats make room for the shift.
    FftBuffer own (RealFft::bufferSize (order) + 4), other (RealFft::bufferSize (order) + 4);
    const RealFft forward (order, own.data(), RealFft::Direction::forward);
    const RealFft inverse (order, own.data(), RealFft::Direction::inverse);

    float* data = other.data() + offsetFloats;
    std::copy (x.begin(), x.end(), data);
    forward.perform (data);
    // Bins lie as pairs of real and imaginary part. Bin n / 2 takes the floats n and n + 1, past
    // the n samples, which is why the buffer must be longer than the signal.
    for (int k : {0, 1, n / 3, n / 2})
    {
        const auto expected = dftBin (x, k);
        EXPECT_NEAR (data[2 * k], expected.real(), 1.0e-4 * n) << what << " order " << order << " bin " << k;
        EXPECT_NEAR (data[2 * k + 1], expected.imag(), 1.0e-4 * n)
            << what << " order " << order << " bin " << k;
    }

    // Runs in place on the forward transform's output and must give x back at its own level.
    // FFTW's inverse leaves a factor n, so the division by n has to happen inside RealFft.
    inverse.perform (data);
    // For n = 8, n / 64 is 0 and the loop would never advance; the step is then 1. For n = 1024 it
    // is 16.
    for (int i = 0; i < n; i += juce::jmax (1, n / 64))
        EXPECT_NEAR (data[i], x[(size_t) i], 1.0e-5f) << what << " order " << order << " sample " << i;
}

} // namespace

TEST (RealFft, TransformsMatchTheDirectDftInEveryPlanningModeAndAlignment)
{
    const struct
    {
        FftPlanCache::Planning planning;
        const char* name;
    } modes[] = {{FftPlanCache::Planning::estimate, "estimate"},
                 {FftPlanCache::Planning::measureNow, "measure"},
                 {FftPlanCache::Planning::background, "background"}};

    for (const auto& mode : modes)
    {
        const PlanningForTest planning (mode.planning);
        for (int order : {3, 10})
            for (int offset : {0, 1, 2})
                expectTransformsRight (order, offset, mode.name);
    }
    // Lets the measurements queued by the background mode finish, so that they don't run on into
    // later tests.
    EXPECT_TRUE (FftPlanCache::getInstance().waitUntilIdle (120000));
}

TEST (RealFft, AnObjectMadeBeforeItsPlanIsMeasuredMovesToTheMeasuredPlan)
{
    const PlanningForTest planning (FftPlanCache::Planning::background);
    constexpr int order = 9;
    FftBuffer buffer (RealFft::bufferSize (order));
    // Made before the wait below, so it may begin on a plan that isn't measured yet; the slot it
    // shares with the cache is what changes under it.
    const RealFft fft (order, buffer.data(), RealFft::Direction::forward);
    // The alignment must be that of the buffer used above, or this would be another slot than the
    // transform's. The false stands for the forward direction.
    const auto& slot = FftPlanCache::getInstance().getSlot (order, false, fftwf_alignment_of (buffer.data()));

    ASSERT_TRUE (FftPlanCache::getInstance().waitUntilIdle (120000));
    EXPECT_TRUE (slot.measured.load());

    const auto x = testSignal (1 << order);
    std::copy (x.begin(), x.end(), buffer.begin());
    fft.perform();
    const auto expected = dftBin (x, 7);
    // Bin 7 lies at the floats 14 and 15. The tolerance is about 1.0e-4 times the 512 samples, as
    // in the checks above.
    EXPECT_NEAR (buffer[14], expected.real(), 0.05);
    EXPECT_NEAR (buffer[15], expected.imag(), 0.05);
}

TEST (RealFft, EstimatePlanningNeverMeasures)
{
    const PlanningForTest planning (FftPlanCache::Planning::estimate);
    // No other test here plans order 11, so no earlier measurement in the process can have marked
    // this slot.
    const auto& slot = FftPlanCache::getInstance().getSlot (11, true, 0);
    EXPECT_NE (slot.plan.load(), nullptr);
    EXPECT_FALSE (slot.measured.load());
    // In this mode the request must be dropped: nothing is queued, the cache is idle at once and
    // the slot stays unmeasured.
    FftPlanCache::getInstance().measureInBackground ({11});
    EXPECT_TRUE (FftPlanCache::getInstance().waitUntilIdle (1000));
    EXPECT_FALSE (slot.measured.load());
}

TEST (RealFft, WisdomSavedToAFileMakesMeasuredPlansWithoutMeasuring)
{
    auto& cache = FftPlanCache::getInstance();
    const PlanningForTest planning (FftPlanCache::Planning::measureNow);
    cache.measure ({8});

    // This only picks an unused name, so saving has to make two levels of folders.
    const auto folder = juce::File::createTempFile ("wisdom");
    const auto file = folder.getChildFile ("TZO").getChildFile ("fft-wisdom.txt");
    ASSERT_TRUE (cache.saveWisdom (file)) << "the folder is made as needed";
    EXPECT_TRUE (file.loadFileAsString().contains ("fftw"));

    constexpr int n = 1 << 8;
    // The transform is in place: 256 samples become 129 complex bins, which take 258 floats.
    auto* data = fftwf_alloc_real (n + 2);
    auto wisdomOnlyPlan = [&]
    {
        // With FFTW_WISDOM_ONLY the planner returns null instead of measuring, so this shows
        // whether the wisdom now in memory covers the size.
        auto plan = fftwf_plan_dft_r2c_1d (n, data, reinterpret_cast<fftwf_complex*> (data),
                                           FFTW_MEASURE | FFTW_WISDOM_ONLY);
        const bool made = plan != nullptr;
        if (made)
            fftwf_destroy_plan (plan);
        return made;
    };
    // Without this the wisdom left by the measurement above would make the plan, and loading the
    // file would prove nothing.
    fftwf_forget_wisdom();
    EXPECT_FALSE (wisdomOnlyPlan());
    EXPECT_TRUE (cache.loadWisdom (file));
    EXPECT_TRUE (wisdomOnlyPlan());

    // What is not wisdom is refused, and refusing it keeps what was loaded.
    const auto garbage = folder.getChildFile ("garbage.txt");
    ASSERT_TRUE (garbage.replaceWithText ("(fftw-3.3 not wisdom at all"));
    EXPECT_FALSE (cache.loadWisdom (garbage));
    EXPECT_FALSE (cache.loadWisdom (folder.getChildFile ("missing.txt")));
    const auto huge = folder.getChildFile ("huge.txt");
    {
        // The inner scope closes the stream, so all 5 MiB are written before the load looks at the
        // file.
        juce::FileOutputStream out (huge);
        for (int i = 0; i < 5 * 1024; ++i)
            out.writeRepeatedByte (' ', 1024);
    }
    EXPECT_FALSE (cache.loadWisdom (huge));
    EXPECT_TRUE (wisdomOnlyPlan());
    fftwf_free (data); // the plans above are made on it: freed only after the last
    folder.deleteRecursively();
}

// A pipe where the wisdom belongs is neither read (which would wait for a writer for ever) nor replaced by a
// file when the wisdom is saved.
TEST (RealFft, WisdomIsNeitherReadFromNorSavedOverAPipe)
{
    auto& cache = FftPlanCache::getInstance();
    const PlanningForTest planning (FftPlanCache::Planning::measureNow);
    cache.measure ({6});
    const auto folder = juce::File::createTempFile ("wisdom-pipe");
    ASSERT_TRUE (folder.createDirectory().wasOk());
    const auto pipe = folder.getChildFile ("fft-wisdom.txt");
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto isPipe = [&pipe]
    {
        // lstat looks at the entry itself and does not follow a link, so a link put in the pipe's
        // place would not pass.
        struct stat st
        {
        };
        return ::lstat (pipe.getFullPathName().toRawUTF8(), &st) == 0 && S_ISFIFO (st.st_mode);
    };

    // Starts as true, so the false expected below must come from the load. It is written before
    // done, so it is final once done is seen.
    std::atomic<bool> loaded{true}, done{false};
    // On a thread of its own, a load that blocks shows up as a timeout instead of hanging the test
    // run.
    std::thread loading (
        [&]
        {
            loaded = cache.loadWisdom (pipe);
            done = true;
        });
    const bool returned = tzo::test::waitUntil ([&done] { return done.load(); }, 10000, 10);
    if (!returned)
    {
        // A reader waits at the pipe: a writer that comes and goes lets it go.
        const int fd = ::open (pipe.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close (fd);
    }
    loading.join();
    EXPECT_TRUE (returned) << "the load waited at the pipe";
    EXPECT_FALSE (loaded.load());

    EXPECT_FALSE (cache.saveWisdom (pipe));
    EXPECT_TRUE (isPipe());
    folder.deleteRecursively();
}

TEST (RealFft, KindsAlreadyPlannedAreHandedOutWhileOtherThreadsWaitForThePlanner)
{
    // One thread measures a large transform (seconds, holding the planner), another waits to plan a new kind:
    // a kind made earlier is still handed out at once, not after both.
    auto& cache = FftPlanCache::getInstance();
    const PlanningForTest planning (FftPlanCache::Planning::estimate);
    // Made before the other threads start, so the later lookup only has to find it.
    const auto& existing = cache.getSlot (10, false, 0);

    std::thread measuring ([&] { cache.measure ({18}); });
    // Checked without pause: the planner is held only for the measurement's few seconds.
    ASSERT_TRUE (tzo::test::waitUntil ([] { return FftPlanCache::getThreadsAtThePlanner() >= 1; }, 60000, 0));
    std::thread planningNewKind ([&] { cache.getSlot (19, true, 0); });
    const bool bothAtThePlanner =
        tzo::test::waitUntil ([] { return FftPlanCache::getThreadsAtThePlanner() == 2; }, 60000, 0);

    // The same address is expected: a slot stays where it is, since transforms keep using it while
    // others are added.
    const auto* handedOut = &cache.getSlot (10, false, 0);
    // Read right after the lookup: if both threads are still at the planner, the lookup can't have
    // waited for them.
    const bool measurementStillRunning = FftPlanCache::getThreadsAtThePlanner() == 2;
    measuring.join();
    planningNewKind.join();

    EXPECT_EQ (handedOut, &existing);
    // The measurement may end before the second thread arrives. The timing then proves nothing,
    // and only the address is checked.
    if (bothAtThePlanner)
    {
        EXPECT_TRUE (measurementStillRunning) << "the lookup waited for the planner";
    }
}

#include <gtest/gtest.h>

#include "engine/SweepMeasurement.h"
#include "tests/TestSupport.h"
#include "tests/engine/SweepSimRig.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>

// Counts the heap allocations made by the thread that runs an audio block. The test binary replaces
// malloc and its siblings with forwarders to the C library that count while the calling thread is
// inside a block. The sanitizers bring their own allocator, so the count is only taken without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TZO_COUNTS_ALLOCATIONS 0
#else
#define TZO_COUNTS_ALLOCATIONS 1
#endif

#if TZO_COUNTS_ALLOCATIONS
extern "C"
{
    void* __libc_malloc (size_t);
    void* __libc_calloc (size_t, size_t);
    void* __libc_realloc (void*, size_t);
    void* __libc_memalign (size_t, size_t);
}

namespace
{
thread_local bool countingOnThisThread = false;
std::atomic<int> allocationsCounted{0};

void noteAllocation() noexcept
{
    if (countingOnThisThread)
    {
        allocationsCounted.fetch_add (1, std::memory_order_relaxed);
        // To find an allocation: run the test in a debugger with TZO_TRAP_AUDIO_ALLOCATION=1.
        if (getenv ("TZO_TRAP_AUDIO_ALLOCATION") != nullptr)
            __builtin_trap();
    }
}
} // namespace

extern "C"
{
    void* malloc (size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (size_t count, size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, size_t size)
    {
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* memalign (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    void* aligned_alloc (size_t alignment, size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, size_t alignment, size_t size)
    {
        noteAllocation();
        if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
            return 22; // EINVAL
        *result = __libc_memalign (alignment, size);
        return *result != nullptr || size == 0 ? 0 : 12; // ENOMEM
    }
}

namespace
{
/** Allocations made while the calling thread runs the device's blocks. */
int allocationsWhile (const std::function<void()>& runBlocks)
{
    allocationsCounted = 0;
    countingOnThisThread = true;
    runBlocks();
    countingOnThisThread = false;
    return allocationsCounted.load();
}
} // namespace

TEST (AudioThreadAllocation, TheCounterSeesAllocations)
{
    EXPECT_GT (allocationsWhile ([] { std::vector<float> v (1000); }), 0);
    EXPECT_GT (allocationsWhile ([] { free (malloc (10)); }), 0);
}

TEST (AudioThreadAllocation, NoneWhileTheEngineAloneRunsFromItsFirstBlock)
{
    for (int bufferSize : {64, 2048})
    {
        tzo::test::SimRig rig (48000.0, SimScene::defaultCar(), bufferSize);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        rig.device->setManualStepping (true);
        rig.engine.startSource (1);
        // JUCE's device manager sizes its mixing buffer in its first block (once per manager and largest
        // block size): that block is not this program's.
        rig.device->processBlocks (1);
        EXPECT_EQ (allocationsWhile ([&] { rig.device->processBlocks (4 * 16384 / bufferSize); }), 0)
            << bufferSize;
    }
}

TEST (AudioThreadAllocation, NoneWhileTheEngineItsAnalysersTheSweepAndTheSimulatedCarRunAtEveryBufferSize)
{
    // The default car has reverberation tails; every speaker plays.
    const auto scene = SimScene::defaultCar();
    for (int bufferSize : {64, 128, 256, 512, 1024, 2048})
    {
        SCOPED_TRACE (bufferSize);
        tzo::test::SimRig rig (48000.0, scene, bufferSize);
        ASSERT_NE (rig.device, nullptr) << rig.error;
        ASSERT_EQ (rig.device->getCurrentBufferSizeSamples(), bufferSize);
        rig.device->setManualStepping (true);

        rig.engine.startSource (1);
        rig.engine.eqEnabled = true;
        rig.engine.xoverEnabled = true;
        rig.engine.acquireTransferAnalyser();
        SweepMeasurement sweep (rig.engine.deviceManager);
        ASSERT_TRUE (sweep.start ("fl_tw", 1000));
        ASSERT_TRUE (sweep.isMeasuring());

        // JUCE's device manager sizes its mixing buffer in its first block: that block is not this program's.
        rig.device->processBlocks (1);

        // Long enough for both 16384-point analysers to transform many times and for the sweep to record.
        const int blocks = juce::jmax (64, 4 * 16384 / bufferSize);
        EXPECT_EQ (allocationsWhile ([&] { rig.device->processBlocks (blocks); }), 0);

        // A device that delivers a longer block than it announced (JACK after a buffer-size change).
        const int longBlock = 4 * bufferSize;
        std::vector<float> input ((size_t) longBlock, 0.0f), left ((size_t) longBlock),
            right ((size_t) longBlock);
        const float* inputs[] = {input.data()};
        float* outputs[] = {left.data(), right.data()};
        EXPECT_EQ (allocationsWhile (
                       [&]
                       {
                           rig.engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, longBlock, {});
                           sweep.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, longBlock, {});
                       }),
                   0);

        sweep.stop();
        rig.engine.releaseTransferAnalyser();
        rig.engine.stopPlayback();
    }
}
#endif

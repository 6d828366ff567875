/*
 * Checks the transfer analyser inside the engine without an audio device, by calling the engine's
 * callback directly. A small driver feeds the first output channel back as the next block's input,
 * which makes a perfect path with a known delay of one block. The tests cover the user count that
 * switches the analyser on and off, the measured loopback, and what a device restart resets or
 * keeps.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "tests/engine/EngineTestDevice.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
// Runs the engine's callback with its own output fed back to input 0 one block later.
struct LoopbackDriver
{
    LoopbackDriver (AudioEngine& e, double rate, int block)
        : engine (e), blockSize (block), device (rate, block), input ((size_t) block, 0.0f),
          outputs (2, std::vector<float> ((size_t) block, 0.0f))
    {
        // Announces the rate and block size to the engine before the first callback. Building a
        // second driver on the same engine therefore acts as a device restart.
        engine.audioDeviceAboutToStart (&device);
    }

    // The output is copied into the input only after the callback returns, so the engine hears
    // each block exactly one call later. The second output is written but never fed back.
    void run()
    {
        const float* inputs[] = {input.data()};
        float* outs[] = {outputs[0].data(), outputs[1].data()};
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outs, 2, blockSize, {});
        input = outputs[0];
    }

    AudioEngine& engine;
    int blockSize;
    tzo::test::EngineTestDevice device;
    std::vector<float> input;
    std::vector<std::vector<float>> outputs;
};
} // namespace

TEST (AudioEngineTransfer, UserCountEnablesTheSharedAnalyser)
{
    AudioEngine engine;
    auto& a = *engine.transferAnalyser;
    const auto s = a.getSettings();
    EXPECT_EQ (s.fftOrder, 14);
    EXPECT_EQ (s.averaging, 0.85f);
    EXPECT_EQ (s.minFrames, 20);
    EXPECT_EQ (s.irPreMs, 5.0f);
    EXPECT_EQ (s.irPostMs, 150.0f);
    EXPECT_EQ (s.windowType, 0);
    EXPECT_FALSE (a.enabled.load());

    engine.releaseTransferAnalyser(); // no users: nothing happens
    EXPECT_EQ (engine.transferUsers, 0);

    engine.acquireTransferAnalyser();
    engine.acquireTransferAnalyser();
    engine.releaseTransferAnalyser();
    // Two acquires and one release leave one user, so the analyser has to stay enabled until the
    // last release.
    EXPECT_EQ (engine.transferUsers, 1);
    EXPECT_TRUE (a.enabled.load());
    engine.releaseTransferAnalyser();
    EXPECT_EQ (engine.transferUsers, 0);
    EXPECT_FALSE (a.enabled.load());
}

TEST (AudioEngineTransfer, MeasuresTheLoopbackOfTheGeneratedSignal)
{
    AudioEngine engine;
    LoopbackDriver driver (engine, 44100.0, 512);
    EXPECT_EQ (engine.transferAnalyser->sampleRate.load(), 44100.0);
    engine.acquireTransferAnalyser();

    // Not playing: the analyser receives nothing.
    for (int i = 0; i < 400; ++i)
        driver.run();
    // 400 blocks of 512 are 204800 samples, more than twelve 16384-point transforms, and the pause
    // leaves time to process them. A count of 0 thus means nothing was delivered, not that there
    // was too little audio or time.
    std::this_thread::sleep_for (std::chrono::milliseconds (150));
    EXPECT_EQ (engine.transferAnalyser->getFramesAveraged(), 0);

    ASSERT_TRUE (engine.startSource (1));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (120);
    while (!engine.transferAnalyser->newResults.load() && std::chrono::steady_clock::now() < deadline)
    {
        driver.run();
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    const auto r = engine.transferAnalyser->getResults();
    ASSERT_TRUE (r.valid);
    EXPECT_EQ (r.sampleRate, 44100.0);
    // One block of delay is 512 / 44100 s, about 11.61 ms. The tolerance of 0.01 ms is less than
    // half a sample, which lasts about 0.023 ms.
    EXPECT_NEAR (r.latencyMs, 512 * 1000.0 / 44100.0, 0.01);
    // With order 14 a bin is 44100 / 16384, about 2.69 Hz, so the checks run from about 269 Hz to
    // 18.4 kHz.
    for (size_t k = 100; k < 7000; k += 250)
    {
        EXPECT_NEAR (r.magnitudeDb[k], 0.0f, 0.1f) << k;
        EXPECT_GT (r.coherence[k], 0.99f) << k;
    }

    // A device restart starts the analysis over but keeps what was published.
    LoopbackDriver restarted (engine, 44100.0, 512);
    EXPECT_EQ (engine.transferAnalyser->getFramesAveraged(), 0);
    EXPECT_FALSE (engine.transferAnalyser->newResults.load());
    EXPECT_TRUE (engine.transferAnalyser->getResults().valid);
}

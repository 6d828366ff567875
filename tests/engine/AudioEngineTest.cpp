/*
 * Checks the engine's audio path by calling its device callback directly, block by block, instead
 * of opening a device. A driver prepares the engine for a chosen rate and block size, then passes
 * its own buffers through the callback, and the tests compare the output with the engine's
 * generated block, with its analysers or with known filter levels. The driver has to be
 * constructed before the first block is run, as its constructor announces the device to the
 * engine. Engine and driver share no thread of their own here: except in the threading test,
 * blocks run on the test's thread, so playback advances only when a test asks for it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/AudioEngine.h"
#include "engine/BandLevels.h"
#include "tests/TestSupport.h"
#include "tests/engine/EngineTestDevice.h"

#include <cmath>
#include <complex>
#include <thread>

namespace
{
/** Drives an engine's callback with synthetic buffers: one silent input, two outputs. */
struct EngineDriver
{
    // The device is announced last, once the members it depends on are built. Constructing a
    // second driver on the same engine therefore acts as a device change, which the sample rate
    // test uses.
    explicit EngineDriver (AudioEngine& e, double rate = 48000.0, int block = 512)
        : engine (e), blockSize (block), device (rate, block), input ((size_t) block, 0.0f),
          outputs (2, std::vector<float> ((size_t) block, 0.0f))
    {
        engine.audioDeviceAboutToStart (&device);
    }

    /** Runs one block; returns output channel 0. */
    const std::vector<float>& run()
    {
        // The returned reference points into the driver's own buffer, so the next run() overwrites
        // it; a caller that needs older samples has to copy them first.
        const float* inputs[] = {input.data()};
        float* outs[] = {outputs[0].data(), outputs[1].data()};
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outs, 2, blockSize, {});
        return outputs[0];
    }

    AudioEngine& engine;
    int blockSize;
    tzo::test::EngineTestDevice device;
    // Silent until a test writes to it. The content stays as it is between runs, so the same block
    // is fed again each time.
    std::vector<float> input;
    std::vector<std::vector<float>> outputs;
};

/** A mono 48 kHz file of two sines, 80 Hz and 1 kHz, each at 0.4, in the test's home folder. */
juce::File twoToneFile()
{
    auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("two-tone.wav");
    if (file.existsAsFile())
        return file;

    // 96000 samples at 48 kHz give 2 s. The two sines peak below 0.8 together, so the sum stays
    // inside full scale.
    juce::AudioBuffer<float> buffer (1, 96000);
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const double t = i / 48000.0;
        buffer.setSample (0, i,
                          (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 80.0 * t) +
                                   0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t)));
    }
    juce::WavAudioFormat wav;
    // The writer takes over the stream and finishes the file when it is destroyed, which happens
    // on return, before a caller can load the file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 32, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples());
    return file;
}

/** Plays the two-tone file through the engine's output chain for about half a second, then lets the
    filters ring out with the gain at 0, and returns the chain's complex response at freqHz: the ratio
    of the spectra of the whole output and the whole generated signal at that frequency. */
std::complex<double> chainResponseAt (AudioEngine& engine, EngineDriver& driver, double rate, double freqHz)
{
    // Loads once per engine, so a second measurement on the same engine goes on with the file that
    // is already there.
    if (engine.readerSource == nullptr)
    {
        EXPECT_TRUE (engine.loadFile (twoToneFile()));
    }
    std::vector<float> in, out;
    engine.outputGain = 1.0f;
    engine.startSource (2);
    // Whole blocks only: at 48 kHz with 512 samples, 24000 / 512 gives 46 playing blocks and 48000
    // / 512 gives 93 for the tail, 139 in all.
    const int playBlocks = (int) (0.5 * rate) / driver.blockSize;
    const int totalBlocks = playBlocks + (int) (1.0 * rate) / driver.blockSize;
    for (int b = 0; b < totalBlocks; ++b)
    {
        if (b == playBlocks)
            engine.outputGain = 0.0f;
        const auto& block = driver.run();
        // The generated block already carries the output gain, so the gain cancels in the ratio
        // and muting the tail silences the filters' input as well. It has to be copied after
        // run(), while it still belongs to the output just returned.
        in.insert (in.end(), engine.getGeneratedBlock().begin(),
                   engine.getGeneratedBlock().begin() + driver.blockSize);
        out.insert (out.end(), block.begin(), block.end());
    }

    // A single-frequency Fourier sum over both complete signals. Because the tail is included, the
    // ratio gives the filter response without a window, and freqHz need not fit a whole number of
    // cycles.
    std::complex<double> x, y;
    const double w = 2.0 * juce::MathConstants<double>::pi * freqHz / rate;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const auto e = std::polar (1.0, -w * (double) i);
        x += (double) in[i] * e;
        y += (double) out[i] * e;
    }
    // Guards the division below. A 0.4 sine over 46 blocks of 512 samples sums to about 0.4 *
    // 23552 / 2 = 4710, far above the limit, while a file that never played would leave x near
    // zero.
    EXPECT_GT (std::abs (x), 100.0) << "the file reached the chain";
    return y / x;
}

double dB (std::complex<double> h)
{
    // Uses the magnitude alone and drops the phase: a ratio of 0.5 gives -6.02 dB.
    return 20.0 * std::log10 (std::abs (h));
}
} // namespace

// The microphone analyser must be fed even while nothing plays, whereas the generator's analyser
// must stay empty. The 40 blocks supply 20480 input samples, and the noise on the input also shows
// that it does not leak to the outputs.
TEST (AudioEngine, SilentAndUnfedWhileNotPlaying)
{
    AudioEngine engine;
    EngineDriver driver (engine);
    juce::Random random (7);
    for (auto& x : driver.input)
        x = random.nextFloat() - 0.5f;

    std::vector<float> spectrum;
    for (int i = 0; i < 40; ++i)
    {
        const auto& out = driver.run();
        EXPECT_TRUE (std::all_of (out.begin(), out.end(), [] (float v) { return v == 0.0f; }));
    }
    EXPECT_TRUE (engine.micAnalyser->getSpectrum (spectrum));
    EXPECT_FALSE (engine.originAnalyser->getSpectrum (spectrum));
}

// With the equaliser and crossover left off, both outputs must equal the generated block exactly,
// which shows that the gain is applied before that block is stored. A refused start must also
// leave the previous source selected.
TEST (AudioEngine, PlaysPinkNoiseOnEveryOutputAtTheOutputGain)
{
    AudioEngine engine;
    EngineDriver driver (engine);
    engine.outputGain = 0.5f;
    ASSERT_TRUE (engine.startSource (1));
    driver.run();
    double sum = 0.0;
    for (int i = 0; i < driver.blockSize; ++i)
    {
        EXPECT_EQ (driver.outputs[0][(size_t) i], driver.outputs[1][(size_t) i]);
        EXPECT_EQ (driver.outputs[0][(size_t) i], engine.getGeneratedBlock()[(size_t) i]);
        sum += std::abs (driver.outputs[0][(size_t) i]);
    }
    EXPECT_GT (sum, 0.0);

    engine.outputGain = 0.0f;
    const auto& silent = driver.run();
    EXPECT_TRUE (std::all_of (silent.begin(), silent.end(), [] (float v) { return v == 0.0f; }));

    EXPECT_FALSE (engine.startSource (2)) << "no file is loaded";
    EXPECT_EQ (engine.source.load(), 1);
}

// Both stages are switched on, so an exact match proves that near-flat bands and corners of 0 Hz
// are skipped, not merely bypassed as a whole. Running such sections as filters could alter the
// last bits through rounding.
TEST (AudioEngine, SmallEqGainsLeaveTheOutputBitExact)
{
    AudioEngine engine;
    EngineDriver driver (engine);
    float gains[AudioEngine::numEqBands];
    for (int i = 0; i < AudioEngine::numEqBands; ++i)
        gains[i] = (i % 2 == 0 ? 0.049f : -0.049f);
    engine.setEqGains (gains);
    engine.eqEnabled = true;
    engine.setXoverFilters (0.0f, 24, 0, 0.0f, 24, 0, {});
    engine.xoverEnabled = true;
    engine.startSource (1);
    for (int b = 0; b < 4; ++b)
    {
        const auto& out = driver.run();
        for (int i = 0; i < driver.blockSize; ++i)
            ASSERT_EQ (out[(size_t) i], engine.getGeneratedBlock()[(size_t) i]);
    }
}

TEST (AudioEngine, CrossoverCornerLevelsThroughTheCallback)
{
    struct Case
    {
        int type, slope;
        bool highPass;
        double expectedDb;
    };
    // The expected Linkwitz-Riley level falls by 3.01 dB per 12 dB of slope, so slopes 12, 24 and
    // 48 give -3.01, -6.02 and -12.04, while Butterworth stays at -3.01 for both slopes listed.
    const Case cases[] = {
        {crossoverLinkwitzRiley, 24, true, -6.02},   {crossoverLinkwitzRiley, 48, true, -12.04},
        {crossoverLinkwitzRiley, 48, false, -12.04}, {crossoverButterworth, 24, true, -3.01},
        {crossoverLinkwitzRiley, 12, true, -3.01},   {crossoverButterworth, 48, false, -3.01},
    };
    for (const auto& c : cases)
    {
        // A new engine for each case keeps filter state and settings of the previous case out of
        // the measurement.
        AudioEngine engine;
        EngineDriver driver (engine);
        if (c.highPass)
            engine.setXoverFilters (80.0f, c.slope, c.type, 0.0f, 24, 0, {});
        else
            engine.setXoverFilters (0.0f, 24, 0, 80.0f, c.slope, c.type, {});
        engine.xoverEnabled = true;
        EXPECT_NEAR (dB (chainResponseAt (engine, driver, 48000.0, 80.0)), c.expectedDb, 0.02)
            << "type " << c.type << ", slope " << c.slope << (c.highPass ? " high-pass" : " low-pass");
    }
}

// Filters set while the engine was prepared for 48 kHz must keep their frequencies at 96 kHz.
// Coefficients carried over unchanged would move the 80 Hz corner to 160 Hz, and the level at 80
// Hz would drop to about -24.6 dB instead of -6.02 dB.
TEST (AudioEngine, FiltersAreRedesignedWhenTheSampleRateChanges)
{
    AudioEngine engine;
    {
        EngineDriver first (engine, 48000.0);
    }
    engine.setXoverFilters (80.0f, 24, crossoverLinkwitzRiley, 0.0f, 24, 0, {});
    float gains[AudioEngine::numEqBands] = {};
    gains[17] = 6.0f; // 1 kHz
    engine.setEqGains (gains);
    engine.xoverEnabled = true;
    engine.eqEnabled = true;

    EngineDriver driver (engine, 96000.0);
    // The equaliser is on during this reading too, so the skirt of its 1 kHz band is included in
    // the tolerance.
    EXPECT_NEAR (dB (chainResponseAt (engine, driver, 96000.0, 80.0)), -6.02, 0.05);

    // Playback stops before the crossover is turned off, so the second measurement sees the
    // equaliser band alone.
    engine.stopPlayback();
    engine.xoverEnabled = false;
    EXPECT_NEAR (dB (chainResponseAt (engine, driver, 96000.0, 1000.0)), 6.0, 0.02);
}

// At 32 kHz the limit is 16 kHz, and the low-pass at 18 kHz and the parametric band at 20 kHz both
// lie above it. The 200 blocks cover 3.2 s, which gives an unstable section time to grow past the
// bound of 1000.
TEST (AudioEngine, SectionsAtOrAboveNyquistPassThrough)
{
    AudioEngine engine;
    EngineDriver driver (engine, 32000.0);
    float gains[AudioEngine::numEqBands];
    std::fill (std::begin (gains), std::end (gains), 12.0f);
    engine.setEqGains (gains);
    engine.setXoverFilters (0.0f, 24, 0, 18000.0f, 48, 0, {{20000.0f, 6.0f, 2.0f}});
    engine.eqEnabled = true;
    engine.xoverEnabled = true;
    engine.startSource (1);
    for (int b = 0; b < 200; ++b)
    {
        const auto& out = driver.run();
        ASSERT_TRUE (std::all_of (out.begin(), out.end(),
                                  [] (float v) { return std::isfinite (v) && std::abs (v) < 1000.0f; }))
            << "block " << b;
    }
    EXPECT_TRUE (engine.getEqSection (30).isPassThrough()) << "the 20 kHz band cannot exist at 32 kHz";
    EXPECT_TRUE (engine.getEqSection (29).isPassThrough()) << "nor the 16 kHz band, which sits on Nyquist";
    EXPECT_FALSE (engine.getEqSection (28).isPassThrough());
}

// Ten blocks of 2048 samples fill the analyser first, so the empty spectra after the restart show
// a real reset and not just a lack of data.
TEST (AudioEngine, DeviceRestartResetsGeneratorAndAnalysers)
{
    AudioEngine engine;
    EngineDriver driver (engine, 48000.0, 2048);
    engine.startSource (1);
    for (int b = 0; b < 10; ++b)
        driver.run();
    std::vector<float> spectrum;
    ASSERT_TRUE (engine.originAnalyser->getSpectrum (spectrum));

    engine.audioDeviceStopped();
    EXPECT_FALSE (engine.playing.load());
    engine.audioDeviceAboutToStart (&driver.device);
    EXPECT_FALSE (engine.originAnalyser->getSpectrum (spectrum));
    EXPECT_FALSE (engine.micAnalyser->getSpectrum (spectrum));

    // A block longer than the prepared one is processed in full, in pieces of the prepared size.
    engine.startSource (1);
    // The output starts at 1.0 so that samples the callback leaves untouched can be counted
    // afterwards.
    std::vector<float> in (4096, 0.0f), out (4096, 1.0f);
    const float* ins[] = {in.data()};
    float* outs[] = {out.data()};
    engine.audioDeviceIOCallbackWithContext (ins, 1, outs, 1, 4096, {});
    EXPECT_EQ (std::count (out.begin(), out.end(), 1.0f), 0);
    EXPECT_EQ (engine.getGeneratedBlock().size(), 2048u) << "the buffers keep their prepared size";
    // The 4096 samples are handled as two pieces of 2048, and the generated block keeps the
    // second, so its index 2047 matches output index 4095.
    EXPECT_EQ (out[4095], engine.getGeneratedBlock()[2047]);
}

TEST (AudioEngine, PinkNoiseReferenceLevel)
{
    EXPECT_NEAR (AudioEngine::pinkNoiseRmsDb(), -14.146f, 0.0005f);
    // Two calls must agree to the last bit, so the reference level cannot depend on a varying
    // random seed or on earlier calls.
    EXPECT_EQ (AudioEngine::pinkNoiseRmsDb(), AudioEngine::pinkNoiseRmsDb());
}

TEST (AudioEngine, FilePlaybackMixesToMonoAndSeeks)
{
    // Each channel holds a constant, so the mix can be read from any sample, whatever the playback
    // position.
    auto writeConstantFile = [] (const juce::String& name, std::vector<float> levels)
    {
        auto file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (name);
        juce::AudioBuffer<float> buffer ((int) levels.size(), 96000);
        for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), levels[(size_t) ch], 96000);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
            new juce::FileOutputStream (file), 48000.0, (unsigned int) levels.size(), 32, {}, 0));
        writer->writeFromAudioSampleBuffer (buffer, 0, 96000);
        return file;
    };

    struct Case
    {
        const char* name;
        std::vector<float> levels;
        int channels;
        float expected;
    };
    // Stereo gives (0.6 + 0.2) / 2 = 0.4. The three-channel file expects the same 0.4 and a
    // channel count of 2, as its third channel is ignored; averaging all three would give about
    // 0.567.
    const Case cases[] = {
        {"mono.wav", {0.3f}, 1, 0.3f},
        {"stereo.wav", {0.6f, 0.2f}, 2, 0.4f},
        {"three.wav", {0.6f, 0.2f, 0.9f}, 2, 0.4f},
    };
    for (const auto& c : cases)
    {
        AudioEngine engine;
        EngineDriver driver (engine);
        const auto file = writeConstantFile (c.name, c.levels);
        ASSERT_TRUE (engine.loadFile (file)) << c.name;
        EXPECT_EQ (engine.fileName, c.name) << "the name, not the path";
        EXPECT_EQ (engine.fileChannels.load(), c.channels);
        EXPECT_DOUBLE_EQ (engine.fileLengthSec.load(), 2.0);
        EXPECT_FALSE (engine.playing.load()) << "loading does not start playback";

        ASSERT_TRUE (engine.startSource (2));
        const auto& out = driver.run();
        EXPECT_NEAR (out[100], c.expected, 1e-6f) << c.name;
        EXPECT_NEAR (out[511], c.expected, 1e-6f) << c.name;

        // The read-ahead thread may need a moment after a seek; the position never goes back before it.
        engine.pendingSeekSec = 1.25;
        driver.run();
        // One callback takes the request and puts back -1, the value for no pending seek. The
        // position may then lie at most two blocks, 1024 samples, past 1.25 s.
        EXPECT_EQ (engine.pendingSeekSec.load(), -1.0);
        EXPECT_GE (engine.filePositionSec.load(), 1.25);
        EXPECT_LT (engine.filePositionSec.load(), 1.25 + 1024.0 / 48000.0);
        // The condition runs a block itself, since nothing else drives the engine while messages
        // are pumped.
        EXPECT_TRUE (tzo::test::pumpMessagesUntil (
            [&]
            {
                driver.run();
                return engine.filePositionSec.load() > 1.26;
            },
            5000));
        EXPECT_LT (engine.filePositionSec.load(), 1.5) << "the seek is used once";
    }

    AudioEngine engine;
    EXPECT_FALSE (engine.loadFile (
        juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("none.wav")));
    EXPECT_EQ (engine.readerSource, nullptr);
}

// One thread runs the callback while this one changes filters, reads spectra and resets an
// analyser. Between the thread's start and its join, only that thread may use the driver, and no
// ASSERT may return early: destroying a thread that is still joinable ends the whole program.
TEST (AudioEngine, SettersAndReadersRunBesideTheCallback)
{
    AudioEngine engine;
    EngineDriver driver (engine, 48000.0, 256);
    engine.eqEnabled = true;
    engine.xoverEnabled = true;
    engine.startSource (1);

    std::atomic<bool> stop{false};
    std::atomic<bool> allFinite{true};
    std::thread audio (
        [&]
        {
            while (!stop)
            {
                const auto& out = driver.run();
                if (!std::all_of (out.begin(), out.end(), [] (float v) { return std::isfinite (v); }))
                    allFinite = false;
            }
        });

    std::vector<float> spectrum;
    for (int i = 0; i < 200; ++i)
    {
        float gains[AudioEngine::numEqBands];
        // Gains step from -3 to +3 dB. Below, the corner moves from 40 to 239 Hz and the number of
        // parametric bands cycles from 0 to 4, so sections appear and vanish during playback.
        std::fill (std::begin (gains), std::end (gains), (float) (i % 7) - 3.0f);
        engine.setEqGains (gains);
        engine.setXoverFilters (40.0f + (float) i, 24, i % 3, 5000.0f, 48, 0,
                                std::vector<PeqBand> ((size_t) (i % 5), {1000.0f, 3.0f, 2.0f}));
        engine.originAnalyser->getSpectrum (spectrum);
        if (i % 10 == 0)
            engine.micAnalyser->reset();
    }
    stop = true;
    audio.join();
    EXPECT_TRUE (allFinite.load());
}

TEST (AudioEngine, StoppingFilePlaybackDoesNotWaitForTheAudioThreadAndResumesWhereItStopped)
{
    AudioEngine engine;
    EngineDriver driver (engine);
    ASSERT_TRUE (engine.loadFile (twoToneFile()));
    ASSERT_TRUE (engine.startSource (2));
    // Twenty blocks of 512 samples amount to about 0.21 s of playback.
    for (int b = 0; b < 20; ++b)
        driver.run();
    const double position = engine.filePositionSec.load();
    EXPECT_GT (position, 0.0);

    // Stopping used to block the message thread for a second waiting for a callback the engine no longer
    // passed on; a stop that waits shows up as hundreds of milliseconds even on an idle machine.
    for (int round = 0; round < 3; ++round)
    {
        // No callback can run during the stop because this thread is the one that drives it, so a
        // stop that waits for one could only run into its timeout.
        const auto before = juce::Time::getMillisecondCounterHiRes();
        engine.stopPlayback();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 500.0);
        EXPECT_FALSE (engine.playing.load());
        ASSERT_TRUE (engine.startSource (2));
    }
    // A single block adds about 0.011 s, well within the 0.1 s allowed, while a restart from the
    // beginning would fall below the saved position.
    driver.run();
    EXPECT_GE (engine.filePositionSec.load(), position);
    EXPECT_LT (engine.filePositionSec.load(), position + 0.1) << "playback carries on where it stopped";

    // Another file can be loaded while one plays; it waits for startSource.
    ASSERT_TRUE (engine.loadFile (twoToneFile()));
    EXPECT_TRUE (engine.startSource (2));
}

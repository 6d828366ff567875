/*
 * Exercises the sweep screen by calling its audio callback by hand from the test thread. A
 * measurement runs in a fixed order: start it, feed blocks until isMeasuring() turns false, then
 * pump messages until isBusy() does, because the recording is analysed and shown after the last
 * block. Tests of the table, the advice and the charts skip the audio and put in ready records or
 * results. The later ones check work done on another thread by reading the charts before any
 * message is pumped and again once idle, against curves computed here with the same settings.
 */
#include <gtest/gtest.h>

#include "engine/AudioEngine.h"
#include "engine/PolarityAdvice.h"
#include "panels/timephase/SweepPanel.h"
#include "tests/TestSupport.h"

#include <array>
#include <cmath>
#include <functional>
#include <map>

namespace
{
// A u8 literal has the type char8_t, which fromUTF8() does not take, so its bytes are passed on as
// char. Decoding them explicitly keeps the Korean texts independent of the compiler's own
// character set.
juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

/** Drives the panel's audio callback by hand: input 1 hears output `listen` `delay` samples later at
    `gain` (negative for an inverted speaker), plus optional white noise. */
struct HandDevice
{
    int delay = 0;
    float gain = 1.0f;
    float noise = 0.0f;
    int listen = 0;
    int numOutputs = 2;
    int blockSize = 512;
    bool withInput = true;
    // Everything the listened output has played so far. Its size is also the position of the next
    // block, so it must start empty for each measurement; a used device would go on from its old
    // samples.
    std::vector<float> played;
    // The fixed seed makes the noise the same in each run of the tests.
    juce::Random random{42};

    /** Runs blocks until the recording is complete; returns the blocks run. */
    int run (SweepPanel& panel, int maxBlocks = 100000)
    {
        std::vector<std::vector<float>> outs ((size_t) numOutputs, std::vector<float> ((size_t) blockSize));
        // These pointers stay valid because the vectors in outs are not resized after this.
        std::vector<float*> outPtrs;
        for (auto& o : outs)
            outPtrs.push_back (o.data());
        std::vector<float> in ((size_t) blockSize);
        const float* inPtrs[] = {in.data()};
        int blocks = 0;
        // The panel itself ends the loop when its recording is full. The cap is for runs that
        // cannot fill it, or that are to break off early; a cap of 0 delivers no block.
        while (panel.isMeasuring() && blocks < maxBlocks)
        {
            const auto start = (int) played.size();
            for (int i = 0; i < blockSize; ++i)
            {
                // Indexes before the start or not yet played read as silence. With a delay of 480,
                // the first block hears nothing and the second begins with sample 32: 512 + 0 -
                // 480.
                const int src = start + i - delay;
                const float x = src >= 0 && src < (int) played.size() ? played[(size_t) src] : 0.0f;
                // nextFloat() gives 0 to 1, stretched here to -1 to 1, so noise is the peak level
                // of the noise and not its RMS.
                in[(size_t) i] = gain * x + noise * (random.nextFloat() * 2.0f - 1.0f);
            }
            // Without input the panel gets a null pointer and a channel count of 0, as from a
            // device that has outputs only.
            panel.audioDeviceIOCallbackWithContext (withInput ? inPtrs : nullptr, withInput ? 1 : 0,
                                                    outPtrs.data(), numOutputs, blockSize, {});
            const auto& heard = outs[(size_t) listen];
            // Appended after the callback, so the input of a block is made from the output of
            // earlier blocks alone.
            played.insert (played.end(), heard.begin(), heard.end());
            ++blocks;
        }
        return blocks;
    }
};

// isMeasuring() turns false with the last block, but the result is stored later, while messages
// are pumped. Reading it needs this wait; false means that the time ran out with the panel still
// busy.
bool waitUntilIdle (SweepPanel& panel, int timeoutMs = 10000)
{
    return tzo::test::pumpMessagesUntil ([&] { return !panel.isBusy(); }, timeoutMs);
}

// Makes a finished measurement with no audio behind it. The display curves equal the raw ones, and
// the values that the table and the advice are tested on are the parameters. The defaults give a
// certain, positive polarity in a clean recording.
SweepPanel::Measurement record (float delayMs, float confidence = 1.0f, bool positive = true,
                                float snr = 40.0f)
{
    SweepPanel::Measurement m;
    // The largest sample sits at index 1 and carries the sign of the polarity. A test further down
    // relies on that index for the peak's position.
    m.ir = {0.0f, positive ? 1.0f : -1.0f, 0.2f, 0.0f};
    m.magDb = m.dispMagDb = {0.0f, 1.0f, 2.0f, 3.0f, 4.0f};
    m.phaseDeg = m.dispPhaseDeg = {0.0f, 10.0f, 20.0f, 30.0f, 40.0f};
    m.delayMs = delayMs;
    m.confidence = confidence;
    m.polarityPositive = positive;
    m.snrDb = snr;
    return m;
}

// Members are built in the order they are declared and destroyed in reverse, so the engine exists
// before the panel takes it and outlives the panel. Swapping the two would break that.
struct Fixture
{
    AudioEngine engine;
    SweepPanel panel{engine};
    Fixture() { panel.setSize (1230, 700); }
};
} // namespace

TEST (SweepPanel, ControlsStartWithTheirDefaults)
{
    Fixture f;
    auto& panel = f.panel;
    // Ids count from 1: length 2 is the 1000 ms sweep and smoothing 3 is 1/6 octave, as the next
    // two tests spell out.
    EXPECT_EQ (panel.getLengthBox().getSelectedId(), 2);
    EXPECT_EQ (panel.getSmoothingBox().getSelectedId(), 3);
    EXPECT_EQ (panel.getPhaseModeBox().getText(), utf8 (u8"위상: 도달시간 제거"));
    EXPECT_EQ (panel.getOutputBox().getText(), "Out: All");
    EXPECT_EQ (panel.getLoopbackText(), "Loopback: not calibrated (using driver latency)");
    EXPECT_EQ (panel.getSampleRate(), 48000.0);
    EXPECT_NE (panel.getRowWidgets ("ce_tw").measureButton, nullptr); // all 19 rows before any channel set
    EXPECT_NE (panel.getRowWidgets ("sub_r").measureButton, nullptr);
    EXPECT_EQ (panel.getRowWidgets ("ce_tw").stateLabel->getText(), "Idle");
    EXPECT_EQ (panel.getChannelColour ("fl_tw").getARGB(), 0xff00ffc8u);
    // An unknown id is not an error: its colour is opaque white, and below its display name is the
    // id itself.
    EXPECT_EQ (panel.getChannelColour ("nope").getARGB(), 0xffffffffu);
    EXPECT_EQ (SweepPanel::displayNameFor ("ce_wf"), "Center Woofer");
    EXPECT_EQ (SweepPanel::displayNameFor ("xx"), "xx");

    panel.setChannels ({"fl_tw", "sub_c"});
    // Setting the channels replaces the rows, so a channel left out of the set has no widgets any
    // more and its button pointer is null.
    EXPECT_EQ (panel.getRowWidgets ("ce_tw").measureButton, nullptr);
    EXPECT_NE (panel.getRowWidgets ("sub_c").measureButton, nullptr);
}

TEST (SweepPanel, SmoothingChoicesGiveTheirWidths)
{
    Fixture f;
    // Widths in octaves, in the order of the ids; 0 stands for no smoothing.
    const float widths[] = {1.0f / 48.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f, 0.0f};
    const char* texts[] = {"1/48 oct", "1/12 oct", "1/6 oct", "1/3 oct", "1/1 oct", "None"};
    for (int id = 1; id <= 6; ++id)
    {
        // The synchronous notification runs the change handler before the call returns, so the
        // width can be read without pumping messages.
        f.panel.getSmoothingBox().setSelectedId (id, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (f.panel.getSmoothingWidth(), widths[id - 1]) << id;
        EXPECT_EQ (f.panel.getSmoothingBox().getText(), texts[id - 1]);
    }
}

TEST (SweepPanel, SweepLengthsAndRecordingLengths)
{
    Fixture f;
    // At 48 kHz a millisecond is 48 samples. The 500 ms sweep has 24,000 samples, and its
    // recording adds a tail of 500 ms: (500 + 500) * 48 = 48,000.
    const int lengthsMs[] = {500, 1000, 2000, 4000};
    for (int id = 1; id <= 4; ++id)
    {
        // No notification is needed, since the length is read from the box when the measurement
        // starts.
        f.panel.getLengthBox().setSelectedId (id, juce::dontSendNotification);
        f.panel.startMeasurement ("fl_tw");
        EXPECT_TRUE (f.panel.isMeasuring());
        EXPECT_EQ ((int) f.panel.getSweep().sweep.size(), lengthsMs[id - 1] * 48);
        EXPECT_EQ (f.panel.getTargetLength(), (lengthsMs[id - 1] + 500) * 48);
        EXPECT_EQ (f.panel.getRowWidgets ("fl_tw").stateLabel->getText(), "Measuring...");
        EXPECT_EQ (f.panel.getStatusText(), "Measuring: fl_tw");
        // No block has been played yet. Leaving the screen must drop the measurement and free the
        // panel at once, or the next turn of the loop could not start its own.
        f.panel.deactivate();
        EXPECT_FALSE (f.panel.isBusy());
        EXPECT_EQ (f.panel.getStatusText(), "Stopped");
        // Nothing shown as running after leaving the screen.
        EXPECT_EQ (f.panel.getRowWidgets ("fl_tw").stateLabel->getText(), "Stopped");
        EXPECT_EQ (f.panel.getProgressText(), "");
    }
    EXPECT_TRUE (f.panel.getMeasurements().empty());
}

TEST (SweepPanel, OutputChoicePlaysTheSweepAt07OnOneOrEveryOutput)
{
    struct Case
    {
        int comboId;
        std::vector<bool> carries;
    };
    // Id 1 is all outputs and id n + 2 is output n. So 4 selects output 2, while 9 selects output
    // 7, which a device with four outputs does not have: the sweep is then heard nowhere.
    for (const auto& c : {Case{1, {true, true, true, true}}, Case{4, {false, false, true, false}},
                          Case{9, {false, false, false, false}}})
    {
        Fixture f;
        f.panel.getOutputBox().setSelectedId (c.comboId, juce::sendNotificationSync);
        f.panel.startMeasurement ("fl_tw");
        const auto& sweep = f.panel.getSweep().sweep;
        // Filled with 9 so that an output the panel leaves untouched fails the test; a silent
        // output has to be written with zeros.
        std::vector<std::vector<float>> outs (4, std::vector<float> (512, 9.0f));
        float* outPtrs[] = {outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data()};
        std::vector<float> in (512, 0.0f);
        const float* inPtrs[] = {in.data()};
        // The second block starts at sample 512 of the sweep, which shows that the playing
        // position moves on between callbacks.
        for (int block = 0; block < 2; ++block)
        {
            f.panel.audioDeviceIOCallbackWithContext (inPtrs, 1, outPtrs, 4, 512, {});
            for (size_t ch = 0; ch < 4; ++ch)
                for (int i = 0; i < 512; ++i)
                {
                    // Compared exactly, so the panel has to form the same float product of sample
                    // and 0.7.
                    const float expected = c.carries[ch] ? sweep[(size_t) (block * 512 + i)] * 0.7f : 0.0f;
                    ASSERT_EQ (outs[ch][(size_t) i], expected) << "combo " << c.comboId << " output " << ch;
                }
        }
        f.panel.deactivate();
    }
}

TEST (SweepPanel, MeasuresDelayPolarityAndResponseOfARecording)
{
    Fixture f;
    std::vector<float> heardIr;
    std::vector<float> heardMag;
    double heardRate = 0;
    // The values are copied out, since the references need not outlive the call, and compared with
    // the stored measurement once the panel is idle.
    f.panel.onChannelMeasured = [&] (const juce::String&, const std::vector<float>& ir, double rate,
                                     const std::vector<float>& mag, const std::vector<float>&)
    {
        heardIr = ir;
        heardRate = rate;
        heardMag = mag;
    };
    f.panel.getSmoothingBox().setSelectedId (6, juce::sendNotificationSync); // "None": display == raw

    HandDevice device;
    device.delay = 480; // 10 ms at 48 kHz
    device.gain = -0.5f;
    device.noise = 1.0e-3f;
    f.panel.startMeasurement ("fl_tw");
    // Waited for before the device runs: run() keeps the message thread to itself, so the progress
    // line could not appear during it.
    EXPECT_TRUE (tzo::test::pumpMessagesUntil (
        [&] { return f.panel.getProgressText() == "Measuring fl_tw..."; }, 60000));
    device.run (f.panel);
    ASSERT_TRUE (waitUntilIdle (f.panel));
    EXPECT_EQ (f.panel.getProgressText(), "") << "the progress line still shows the finished measurement";

    ASSERT_EQ (f.panel.getMeasurements().count ("fl_tw"), 1u);
    const auto& m = f.panel.getMeasurements().at ("fl_tw");
    // The tolerance is one sample, 1000 / 48000 or about 0.021 ms.
    EXPECT_NEAR (m.delayMs, 10.0f, 1000.0f / 48000.0f);
    EXPECT_FALSE (m.polarityPositive);
    EXPECT_GT (m.confidence, 0.5f);
    EXPECT_GT (m.snrDb, 30.0f);
    EXPECT_EQ (m.sampleRate, 48000.0);
    EXPECT_EQ (m.magDb.size(), m.phaseDeg.size());
    // The curve runs from 0 Hz to half the sample rate, both ends included, hence size - 1 steps.
    // With 8,193 bins a step would be 24000 / 8192 = 2.93 Hz and 1 kHz would fall in bin 341. The
    // magnitude is expected to be exactly 0 dB at that bin, whatever the gain of the path.
    const int j1k = (int) (1000.0 / (48000.0 * 0.5 / (double) (m.magDb.size() - 1)));
    EXPECT_EQ (m.magDb[(size_t) j1k], 0.0f);
    EXPECT_NEAR (m.peakInWindowMs, 5.0f, 0.05f); // 5 ms of lead-in before the peak
    EXPECT_EQ (m.dispMagDb, m.magDb);
    EXPECT_EQ (m.dispPhaseDeg, m.phaseDeg);
    // The response is scaled to a largest absolute value of 1. The absolute value matters, because
    // the peak of this inverted speaker points down.
    float largest = 0;
    for (auto x : m.ir)
        largest = std::max (largest, std::abs (x));
    EXPECT_FLOAT_EQ (largest, 1.0f);

    EXPECT_EQ (heardIr, m.ir);
    EXPECT_EQ (heardMag, m.dispMagDb);
    EXPECT_EQ (heardRate, 48000.0);
    EXPECT_EQ (f.panel.getStatusText(), "Done: fl_tw (" + juce::String (m.delayMs, 2) + "ms)");
    EXPECT_EQ (f.panel.getRowWidgets ("fl_tw").stateLabel->getText(),
               juce::String (m.delayMs, 2) + "ms / SNR " + juce::String (m.snrDb, 1) + "dB");
    EXPECT_EQ (f.panel.getImpulseChart().getTraces().size(), 1u);
    EXPECT_EQ (f.panel.getTableModel().rows.size(), 1u);
    // With a single result there is no other channel to align it to, so no advice is given.
    EXPECT_EQ (f.panel.getAdviceText(), "");
}

TEST (SweepPanel, LoopbackCalibrationIsSubtractedFromLaterDelays)
{
    Fixture f;
    HandDevice loop;
    loop.delay = 96; // 2 ms round trip
    f.panel.startMeasurement (SweepPanel::loopbackId);
    EXPECT_EQ (f.panel.getStatusText(), "Measuring loopback calibration...");
    loop.run (f.panel);
    ASSERT_TRUE (waitUntilIdle (f.panel));
    EXPECT_TRUE (f.panel.isLoopbackCalibrated());
    // 96 samples at 48 kHz are 2 ms, and here the tolerance is far below one sample.
    EXPECT_NEAR (f.panel.getLoopbackMs(), 2.0f, 0.001f);
    EXPECT_EQ (f.panel.getLoopbackText(), "Loopback: 2.000ms (calibrated)");
    EXPECT_EQ (f.panel.getStatusText(), "Calibration complete: 2.000ms");
    // The calibration is kept apart from the channels: it adds no entry under its own id.
    EXPECT_TRUE (f.panel.getMeasurements().empty());

    // A new device for each measurement, because the history of the old one would shift what the
    // input hears.
    HandDevice car;
    car.delay = 96 + 240; // 5 ms behind the round trip
    car.gain = 0.25f;
    f.panel.startMeasurement ("sub_l");
    car.run (f.panel);
    ASSERT_TRUE (waitUntilIdle (f.panel));
    // The whole path is 336 samples or 7 ms; taking off the calibrated 2 ms leaves 5 ms.
    EXPECT_NEAR (f.panel.getMeasurements().at ("sub_l").delayMs, 5.0f, 1000.0f / 48000.0f);
    EXPECT_FALSE (f.panel.getStatusText().contains ("negative"));

    // A path shorter than the calibrated loopback: the negative delay is explained, not just shown.
    HandDevice early;
    early.delay = 96 - 48;
    f.panel.startMeasurement ("fl_tw");
    early.run (f.panel);
    ASSERT_TRUE (waitUntilIdle (f.panel));
    // 48 samples are 1 ms, and 1 - 2 = -1 ms. The result is still stored with its negative sign,
    // and the status line adds what to do about it.
    EXPECT_NEAR (f.panel.getMeasurements().at ("fl_tw").delayMs, -1.0f, 1000.0f / 48000.0f);
    EXPECT_EQ (f.panel.getStatusText(), "Done: fl_tw (-1.00ms) - negative: calibrate the loopback again");
}

TEST (SweepPanel, UnusableRecordingsAreRejectedAndNothingIsStored)
{
    struct Case
    {
        const char* what;
        const char* id;
        int delay;
        float gain, noise;
        const char* statusStart;
        // Null for the loopback cases, for which no row text is checked.
        const char* rowText;
    };
    const Case cases[] = {
        {"silence", "fl_tw", 0, 0.0f, 0.0f, "No signal", "No signal"},
        {"noise only", "fl_tw", 0, 0.0f, 0.01f, "Signal too weak", "Too weak"},
        {"silent loopback", SweepPanel::loopbackId, 0, 0.0f, 0.0f, "No signal", nullptr},
        // The input hears the sweep 10 ms before it was played: an impossible latency.
        {"early loopback", SweepPanel::loopbackId, -480, 1.0f, 0.0f, "Loopback latency -10.000ms is outside",
         nullptr},
        // A round trip of 600 ms: longer than the 500 ms the screen records after the sweep.
        {"late loopback", SweepPanel::loopbackId, 28800, 1.0f, 0.0f,
         "Loopback latency 600.000ms is longer than this screen can measure", nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture f;
        // The shortest sweep keeps the cases quick. The late loopback, the one case with a
        // positive delay, takes the 1 s sweep instead: of its 72,000 recorded samples 43,200 come
        // after the delay of 28,800, so most of the sweep is still heard.
        f.panel.getLengthBox().setSelectedId (1, juce::dontSendNotification);
        if (c.delay > 0)
            f.panel.getLengthBox().setSelectedId (2, juce::dontSendNotification);
        HandDevice device;
        device.delay = c.delay;
        device.gain = c.gain;
        device.noise = c.noise;
        // HandDevice can only repeat what has been played, so a sound that comes too early is fed
        // in by a loop of its own below.
        if (c.delay < 0)
        {
            // Pre-fill what the input will hear: the sweep itself, shifted earlier.
            device.delay = 0;
            device.gain = 0.0f;
        }
        f.panel.startMeasurement (c.id);
        if (c.delay < 0)
        {
            // The sweep exists once the measurement has started, so it can be read here and not
            // earlier.
            const auto& sweep = f.panel.getSweep().sweep;
            std::vector<float> in (512), out0 (512), out1 (512);
            float* outs[] = {out0.data(), out1.data()};
            const float* ins[] = {in.data()};
            for (int pos = 0; f.panel.isMeasuring(); pos += 512)
            {
                for (int i = 0; i < 512; ++i)
                {
                    // Subtracting -480 looks 480 samples ahead: the very first input sample is
                    // sweep sample 480, which is 10 ms early. Past the end of the sweep the input
                    // is silent until the panel has its full recording.
                    const size_t src = (size_t) (pos + i - c.delay);
                    in[(size_t) i] = src < sweep.size() ? 0.7f * sweep[src] : 0.0f;
                }
                f.panel.audioDeviceIOCallbackWithContext (ins, 1, outs, 2, 512, {});
            }
        }
        else
            device.run (f.panel);
        ASSERT_TRUE (waitUntilIdle (f.panel));
        // A rejected recording leaves no trace, neither as a measurement nor as a calibration,
        // whichever of the two was asked for.
        EXPECT_TRUE (f.panel.getMeasurements().empty());
        EXPECT_FALSE (f.panel.isLoopbackCalibrated());
        EXPECT_TRUE (f.panel.getStatusText().startsWith (c.statusStart)) << f.panel.getStatusText();
        EXPECT_TRUE (f.panel.getStatusText().contains ("not") ||
                     f.panel.getStatusText().contains ("nothing"));
        if (c.rowText != nullptr)
        {
            EXPECT_EQ (f.panel.getRowWidgets (c.id).stateLabel->getText(), c.rowText);
        }
        EXPECT_EQ (f.panel.getLoopbackText(), "Loopback: not calibrated (using driver latency)");
    }
}

TEST (SweepPanel, WithoutAnyInputTheMeasurementEndsWithAnError)
{
    Fixture f;
    f.panel.getLengthBox().setSelectedId (1, juce::dontSendNotification); // 0.5 s + 0.5 s tail
    HandDevice device;
    device.withInput = false;
    f.panel.startMeasurement ("fr_wf");
    // 200 blocks are 102,400 samples, more than twice the 48,000 of the recording. Yet the panel
    // is still measuring afterwards, because without input the recording does not advance; without
    // the cap the loop would go on to its default limit.
    device.run (f.panel, 200); // the sweep plays; nothing can be recorded
    EXPECT_TRUE (f.panel.isMeasuring());
    // The second that the recording should take, the margin the panel allows on top, and 2 s for
    // the test machine.
    const int allowedMs = 1000 + SweepPanel::measurementMarginMs + 2000;
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !f.panel.isBusy(); }, allowedMs));
    EXPECT_TRUE (f.panel.getStatusText().contains ("no input channel")) << f.panel.getStatusText();
    EXPECT_EQ (f.panel.getRowWidgets ("fr_wf").stateLabel->getText(), "No input");
    EXPECT_TRUE (f.panel.getMeasurements().empty());
}

// A device that stops calling back, before the sweep, in its middle or in the recorded tail after it: the
// measurement ends with a sentence that says so, the screen is not left busy, and a new one can start.
TEST (SweepPanel, ADeviceThatStopsCallingBackEndsTheMeasurementWithASentence)
{
    const struct
    {
        const char* when;
        // 20 blocks are 10,240 of the sweep's 24,000 samples; 60 blocks are 30,720, which is 6,720
        // into the tail and short of the 48,000 needed.
        int blocks; // of 512 samples before the device falls silent; the 0.5 s sweep takes 47, its tail 47
        // The row tells a device that never called back from one that stopped halfway, as the
        // status does.
        const char* row;
        const char* status;
    } cases[]{
        {"before the first block", 0, "No device", "Measurement stopped: the audio device is not running."},
        {"in the middle of the sweep", 20, "Failed",
         "Measurement stopped: the recording did not complete in time."},
        {"in the tail after the sweep", 60, "Failed",
         "Measurement stopped: the recording did not complete in time."},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.when);
        Fixture f;
        f.panel.getLengthBox().setSelectedId (1, juce::dontSendNotification); // 0.5 s + 0.5 s tail
        HandDevice device;
        f.panel.startMeasurement ("fr_wf");
        device.run (f.panel, c.blocks);
        // Nothing but the panel's own time limit can end the measurement from here on.
        ASSERT_TRUE (f.panel.isMeasuring());
        // Given up once nothing came for the margin past the recording's expected end; generous for a busy
        // machine, and done as soon as it happens.
        const int allowedMs = 1000 + SweepPanel::measurementMarginMs + 30000;
        ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !f.panel.isBusy(); }, allowedMs))
            << f.panel.describeBusyState();
        EXPECT_TRUE (f.panel.getStatusText().startsWith (c.status)) << f.panel.getStatusText();
        EXPECT_EQ (f.panel.getRowWidgets ("fr_wf").stateLabel->getText(), c.row);
        EXPECT_EQ (f.panel.getProgressText(), "");
        EXPECT_TRUE (f.panel.getMeasurements().empty());

        // The device calls back again: the next measurement runs to its end.
        device = HandDevice();
        // The device was replaced just before, so the samples of the abandoned sweep are not heard
        // in the new one.
        device.delay = 48;
        f.panel.startMeasurement ("fr_wf");
        device.run (f.panel);
        ASSERT_TRUE (waitUntilIdle (f.panel, 60000)) << f.panel.describeBusyState();
        EXPECT_EQ (f.panel.getMeasurements().count ("fr_wf"), 1u) << f.panel.getStatusText();
    }
}

TEST (SweepPanel, NoNewMeasurementStartsWhileARecordingIsHandedOver)
{
    Fixture f;
    f.panel.getLengthBox().setSelectedId (1, juce::dontSendNotification);
    HandDevice device;
    device.delay = 48;
    f.panel.startMeasurement ("fl_tw");
    device.run (f.panel);
    // The last block has completed the recording, but no message has been pumped since, so the
    // panel stays in the state between recording and analysis for as long as this test needs it.
    ASSERT_FALSE (f.panel.isMeasuring());
    ASSERT_TRUE (f.panel.isBusy()); // complete, not analysed yet

    f.panel.startMeasurement ("fr_tw"); // refused: the recording still belongs to fl_tw
    // The click is posted and arrives during the wait below. A calibration started by it would
    // never get a block, and the wait would not end well.
    f.panel.getCalibrateButton().triggerClick();
    ASSERT_TRUE (waitUntilIdle (f.panel));
    EXPECT_EQ (f.panel.getMeasurements().count ("fl_tw"), 1u);
    EXPECT_EQ (f.panel.getMeasurements().count ("fr_tw"), 0u);
    EXPECT_FALSE (f.panel.isLoopbackCalibrated());
    // 48 samples are 1 ms: the result is that of the first recording, stored under the id it was
    // started with.
    EXPECT_NEAR (f.panel.getMeasurements().at ("fl_tw").delayMs, 1.0f, 0.03f);
}

TEST (SweepPanel, DelayTableReferenceAndAdvice)
{
    Fixture f;
    auto& panel = f.panel;
    panel.putMeasurement ("fl_tw", record (3.5f, 0.25f));       // furthest; 0.25 is not certain
    panel.putMeasurement ("ce_tw", record (1.25f, 0.26f));      // earliest
    panel.putMeasurement ("fr_tw", record (3.4f, 0.9f, false)); // 0.0999 below the furthest: no advice
    panel.putMeasurement ("rl_tw", record (3.39f, 0.9f, true, 15.04f));

    // A reference and not a copy, so the checks further down see the table as it is rebuilt after
    // each change.
    const auto& rows = panel.getTableModel().rows;
    ASSERT_EQ (rows.size(), 4u);
    EXPECT_EQ (rows[0].id, "ce_tw"); // id order
    // In Auto the earliest channel is the reference, and the others show their delay minus its
    // delay: 3.50 - 1.25 = +2.25 ms.
    EXPECT_EQ (rows[0].relativeText, "Ref");
    EXPECT_TRUE (rows[0].isRef);
    EXPECT_EQ (rows[1].relativeText, "+2.25ms");
    EXPECT_EQ (rows[1].delayText, "3.50ms");
    // The three texts mean "cannot be judged", "normal" and "inverted". A confidence of 0.25 is
    // still undecided and 0.26 is certain, so the limit itself counts as undecided, even though
    // the record says positive.
    EXPECT_EQ (rows[1].polarityText, utf8 (u8"판정 불가"));
    EXPECT_FALSE (rows[1].polarityCertain);
    EXPECT_EQ (rows[0].polarityText, utf8 (u8"정상"));
    EXPECT_EQ (rows[2].polarityText, utf8 (u8"역상"));
    EXPECT_EQ (rows[3].snrText, "15.0");
    // The advice measures from the furthest channel, not from the reference: 3.50 - 1.25 = 2.25 ms
    // and 3.50 - 3.39 = 0.11 ms. The FR tweeter falls just short of 0.1 ms and is left out.
    EXPECT_EQ (panel.getAdviceText(), "Center Tweeter: add +2.25ms DSP delay\n"
                                      "RL Tweeter: add +0.11ms DSP delay\n"
                                      "(FL Tweeter is furthest -- leave it at 0ms)");
    // One item for each of the four results, and Auto as the first.
    EXPECT_EQ (panel.getReferenceBox().getNumItems(), 5);

    // The furthest channel as reference: everything else arrives earlier.
    panel.getReferenceBox().setSelectedId (3, juce::sendNotificationSync); // items: Auto, ce_tw, fl_tw, ...
    EXPECT_EQ (rows[1].relativeText, "Ref");
    // Now the delay of fl_tw is taken off: 1.25 - 3.50 = -2.25 ms, and 3.40 - 3.50 = -0.10 ms for
    // the third row.
    EXPECT_EQ (rows[0].relativeText, "-2.25ms");
    EXPECT_EQ (rows[2].relativeText, "-0.10ms");

    // A re-measurement keeps the chosen reference; its removal falls back to Auto.
    panel.putMeasurement ("ce_tw", record (1.0f));
    EXPECT_EQ (panel.getReferenceBox().getSelectedId(), 3);
    panel.getResetButton().triggerClick();
    // The click is only posted, so the results are still there until messages are pumped.
    tzo::test::pumpMessagesUntil ([&] { return panel.getMeasurements().empty(); }, 60000);
    EXPECT_TRUE (panel.getTableModel().rows.empty());
    EXPECT_EQ (panel.getAdviceText(), ""); // the old advice does not outlive the results
    EXPECT_TRUE (panel.getImpulseChart().getTraces().empty());
    panel.putMeasurement ("sub_l", record (2.0f));
    // Id 1 is Auto: the removed channel must not stay selected, or a new result would be compared
    // with a reference that is gone.
    EXPECT_EQ (panel.getReferenceBox().getSelectedId(), 1);
    EXPECT_EQ (panel.getTableModel().rows[0].relativeText, "Ref");
    EXPECT_EQ (panel.getAdviceText(), "");
}

TEST (SweepPanel, AnUndecidedPolarityCellSaysWhy)
{
    // Noise explains an undecided polarity only in a noisy measurement; in a clean one the first peak is
    // not clear (a high-passed unit), which more output would not change.
    struct Case
    {
        float snrDb, confidence;
        juce::String reason;
    };
    // The second case sits exactly on both limits: an SNR equal to cleanSnrDb already counts as
    // clean, and a confidence of 0.25 is still undecided. The last two are certain and need no
    // reason, however noisy they are.
    const Case cases[] = {
        {83.0f, 0.1f, PolarityAdvice::undecidedReason (83.0f)},
        {PolarityAdvice::cleanSnrDb, 0.25f, PolarityAdvice::unclearPeak()},
        {8.0f, 0.1f, utf8 (u8"잡음")},
        {83.0f, 0.9f, {}},
        {8.0f, 0.9f, {}},
    };
    Fixture f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.snrDb) + " dB, confidence " + juce::String (c.confidence));
        // The same id each time, so the record is replaced and the channel stays in row 0.
        f.panel.putMeasurement ("fl_tw", record (1.0f, c.confidence, true, c.snrDb));
        const auto tooltip = f.panel.getDelayTable().getModel()->getCellTooltip (0, 5);
        EXPECT_EQ (f.panel.getDelayTable().getModel()->getCellTooltip (0, 4), "");
        if (c.reason.isEmpty())
        {
            EXPECT_EQ (tooltip, "");
            continue;
        }
        EXPECT_TRUE (tooltip.contains (c.reason)) << tooltip;
        // The two pieces of advice exclude each other: a clean measurement sends the user to a
        // comparison with a neighbour, a noisy one to raising the output, which is what the Korean
        // text says.
        const bool clean = c.snrDb >= PolarityAdvice::cleanSnrDb;
        EXPECT_EQ (tooltip.contains (PolarityAdvice::checkWithNeighbour()), clean) << tooltip;
        EXPECT_EQ (tooltip.contains (utf8 (u8"출력을 올리거나")), !clean) << tooltip;
    }
}

TEST (SweepPanel, ResultsLeaveAndComeBackUnchanged)
{
    Fixture f;
    f.panel.putMeasurement ("fl_tw", record (2.5f, 0.9f, false, 33.3f));
    f.panel.putMeasurement ("sub_c", record (7.0f, 0.1f));
    f.panel.putMeasurement ("fr_tw", {}); // no curves: not handed out
    const auto results = f.panel.getResults();
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].id, "fl_tw");
    EXPECT_EQ (results[0].name, "FL Tweeter");
    EXPECT_EQ (results[0].colour, 0xff00ffc8u);
    EXPECT_TRUE (results[0].polarityCertain);
    // The confidence of 0.1 leaves the panel as a flag, and the loop below expects that flag to
    // survive the return trip.
    EXPECT_FALSE (results[1].polarityCertain);

    Fixture g;
    g.panel.setResults (results);
    // The display curves and their traces are made on a thread of their own and shown step by step.
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !g.panel.isBusy(); }, 60000));
    const auto back = g.panel.getResults();
    ASSERT_EQ (back.size(), results.size());
    for (size_t i = 0; i < back.size(); ++i)
    {
        EXPECT_EQ (back[i].id, results[i].id);
        // Compared without a tolerance: a saved job that is opened and saved again must not drift.
        EXPECT_EQ (back[i].ir, results[i].ir);
        EXPECT_EQ (back[i].magDb, results[i].magDb);
        EXPECT_EQ (back[i].phaseDeg, results[i].phaseDeg);
        EXPECT_EQ (back[i].sampleRate, results[i].sampleRate);
        EXPECT_EQ (back[i].delayMs, results[i].delayMs);
        EXPECT_EQ (back[i].snrDb, results[i].snrDb);
        EXPECT_EQ (back[i].polarityPositive, results[i].polarityPositive);
        EXPECT_EQ (back[i].polarityCertain, results[i].polarityCertain);
    }
    // The largest sample of the record is at index 1, one sample into the window at 48 kHz.
    EXPECT_FLOAT_EQ (g.panel.getMeasurements().at ("fl_tw").peakInWindowMs, 1000.0f / 48000.0f);
    EXPECT_EQ (g.panel.getTableModel().rows.size(), 2u);
    EXPECT_EQ (g.panel.getFrequencyChart().getTraces().size(), 2u);

    // A damaged record without a sample rate is placed at the default rate instead of dividing by zero.
    auto damaged = results;
    // Zero and a negative rate are both tried, so a check against zero alone would not be enough.
    damaged[0].sampleRate = 0.0;
    damaged[1].sampleRate = -5.0;
    g.panel.setResults (damaged);
    ASSERT_TRUE (tzo::test::pumpMessagesUntil ([&] { return !g.panel.isBusy(); }, 60000));
    for (const auto& r : g.panel.getResults())
        EXPECT_EQ (r.sampleRate, 48000.0);
    // The frequency axis is derived from the sample rate, so a bad rate would show up here as an
    // infinite or undefined position.
    for (const auto& [id, trace] : g.panel.getFrequencyChart().getTraces())
        for (auto x : trace.x)
            ASSERT_TRUE (std::isfinite (x));
}

// A loaded job with a long impulse response (40 s at 96 kHz): the screen only takes the record in (its row is
// there at once); finding the response's peak and tracing it for the chart, one point per sample, is left to
// the thread that makes the display curves, and the trace arrives made, placed on the time axis as the record
// says (its largest sample at the record's delay) and sharing the record's samples.
TEST (SweepPanel, LoadedLongImpulseResponseIsTracedOffTheMessageThread)
{
    ChannelResult c;
    c.id = "sub_c";
    c.sampleRate = 96000.0;
    c.delayMs = 12.5f;
    std::vector<float> ir (3840000);
    juce::Random random (3);
    // This noise stays within 0.25, so the sample set to -1 below is the one clear peak. It is
    // negative, so the search has to go by absolute value.
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = 0.5f * std::exp (-(float) i / 96000.0f) * (random.nextFloat() - 0.5f);
    const size_t peak = 4800; // 50 ms into the window
    ir[peak] = -1.0f;
    c.ir = std::move (ir);
    c.magDb = std::vector<float> (65537, 0.0f);
    c.phaseDeg = std::vector<float> (65537, 0.0f);

    Fixture f;
    f.panel.setResults ({c});
    // Up to the wait below no message is pumped. What is seen here is therefore what setResults()
    // did itself: the row is there, but neither the trace nor the peak's position, which still
    // reads 0.
    EXPECT_EQ (f.panel.getTableModel().rows.size(), 1u);
    EXPECT_TRUE (f.panel.getImpulseChart().getTraces().empty()) << "traced on the message thread";
    EXPECT_EQ (f.panel.getMeasurements().at ("sub_c").peakInWindowMs, 0.0f)
        << "searched on the message thread";
    EXPECT_TRUE (f.panel.isBusy());

    ASSERT_TRUE (waitUntilIdle (f.panel, 120000));
    const auto& m = f.panel.getMeasurements().at ("sub_c");
    EXPECT_FLOAT_EQ (m.peakInWindowMs, 50.0f);
    const auto& traces = f.panel.getImpulseChart().getTraces();
    ASSERT_EQ (traces.count ("sub_c"), 1u);
    const auto& trace = traces.at ("sub_c");
    // Shared storage means that the chart holds no second copy of the 3,840,000 samples.
    EXPECT_TRUE (trace.y.sharesWith (m.ir));
    ASSERT_EQ (trace.x.size(), c.ir.size());
    EXPECT_FLOAT_EQ (trace.x[peak], c.delayMs);
    // The window starts 50 ms before the peak, so its first sample lies at 12.5 - 50 = -37.5 ms.
    EXPECT_NEAR (trace.x[0], c.delayMs - 50.0f, 1.0e-3f);
    EXPECT_EQ (trace.name, SweepPanel::displayNameFor ("sub_c"));
    EXPECT_EQ (trace.colour, f.panel.getChannelColour ("sub_c").getARGB());
    EXPECT_TRUE (trace.visible);
    EXPECT_EQ (f.panel.getFrequencyChart().getTraces().size(), 1u);
}

// Results given to the screen (a loaded job) are shown step by step while their display curves are made off
// the message thread; results given again while that runs replace them, and what is shown in the end are the
// last results' display curves, as the screen's smoothing and phase mode make them, shared by their traces.
TEST (SweepPanel, ResultsGivenAgainWhileTheirCurvesAreMadeReplaceThem)
{
    auto channel = [] (const char* id, float level, size_t bins)
    {
        ChannelResult c;
        c.id = id;
        c.sampleRate = 96000.0;
        c.ir = {0.0f, 1.0f, 0.5f};
        std::vector<float> magnitude (bins), phase (bins);
        for (size_t k = 0; k < bins; ++k)
        {
            magnitude[k] = level + std::sin ((float) k * 0.01f);
            // Wraps the falling phase into -180 to 180 degrees: at bin 500 it is -185, which
            // becomes 175.
            phase[k] = std::remainder (-0.37f * (float) k, 360.0f);
        }
        c.magDb = std::move (magnitude);
        c.phaseDeg = std::move (phase);
        return c;
    };
    std::vector<ChannelResult> first;
    // These curves have eight times as many bins as the second set. Of the four channels only
    // fl_tw comes back in the second set, so the other three must be gone at the end.
    for (const char* id : {"fl_tw", "fr_tw", "sub_c", "fl_mw"})
        first.push_back (channel (id, 1.0f, 524289));
    const std::vector<ChannelResult> second{channel ("fl_tw", -3.0f, 65537), channel ("rl_tw", 2.0f, 65537)};

    Fixture f;
    f.panel.setResults (first);
    EXPECT_TRUE (f.panel.isBusy()) << "the display curves are shown once made";
    // Given without pumping a message in between, so no curve of the first set can have been shown
    // yet.
    f.panel.setResults (second);
    ASSERT_TRUE (waitUntilIdle (f.panel, 120000));

    const auto& shown = f.panel.getMeasurements();
    ASSERT_EQ (shown.size(), 2u);
    EXPECT_EQ (f.panel.getFrequencyChart().getTraces().size(), 2u);
    EXPECT_EQ (f.panel.getPhaseChart().getTraces().size(), 2u);
    const SweepDisplaySettings settings{f.panel.getSmoothingWidth(),
                                        f.panel.getPhaseModeBox().getSelectedId() == 2};
    for (const auto& c : second)
    {
        const auto& m = shown.at (c.id);
        // The raw curve is taken over by sharing, while the display curves are compared by value
        // with ones computed here from the settings the screen has at the end.
        EXPECT_TRUE (m.magDb.sharesWith (c.magDb));
        SharedCurve magnitude, phase;
        settings.apply (m.magDb, m.phaseDeg, m.sampleRate, f.panel.getSampleRate(), m.peakInWindowMs,
                        magnitude, phase);
        EXPECT_TRUE (m.dispMagDb == magnitude) << c.id;
        EXPECT_TRUE (m.dispPhaseDeg == phase) << c.id;
        EXPECT_TRUE (f.panel.getFrequencyChart().getTraces().at (c.id).y.sharesWith (m.dispMagDb));
        EXPECT_TRUE (f.panel.getPhaseChart().getTraces().at (c.id).y.sharesWith (m.dispPhaseDeg));
    }
}

namespace
{
/** A restored channel with an impulse response of 50 ms and curves of 8,193 bins at 48 kHz. */
ChannelResult restoredChannel (const char* id, float delayMs)
{
    ChannelResult c;
    c.id = id;
    c.sampleRate = 48000.0;
    c.delayMs = delayMs;
    std::vector<float> ir (2400), magnitude (8193), phase (8193);
    for (size_t i = 0; i < ir.size(); ++i)
        ir[i] = 0.5f * std::exp (-(float) i / 200.0f) * std::sin ((float) i * 0.3f);
    // The decaying sine stays within 0.5, so this is the peak, at 240 / 48 = 5 ms. The test of
    // superseded requests passes the same 5 ms by hand, so the two must change together.
    ir[240] = 1.0f;
    for (size_t k = 0; k < magnitude.size(); ++k)
    {
        // The steps of 0 to 6 dB from bin to bin give smoothing something to level out, so that
        // different widths lead to different curves.
        magnitude[k] = 6.0f * std::sin ((float) k * 0.01f) + (float) (k % 7);
        phase[k] = std::remainder (-3.7f * (float) k, 360.0f);
    }
    c.ir = std::move (ir);
    c.magDb = std::move (magnitude);
    c.phaseDeg = std::move (phase);
    return c;
}

std::vector<ChannelResult> threeRestoredChannels()
{
    return {restoredChannel ("fl_tw", 1.0f), restoredChannel ("fr_mw", 2.5f),
            restoredChannel ("sub_c", 4.0f)};
}

// Reads the controls at the time of the call, so it has to be called after the change under test.
// Id 2 of the phase box is the mode that the flag turns on.
SweepDisplaySettings settingsOf (SweepPanel& panel)
{
    return {panel.getSmoothingWidth(), panel.getPhaseModeBox().getSelectedId() == 2};
}

/** Every chart shows each result as the screen's settings now make it. */
void expectTracesMatchTheSettings (SweepPanel& panel)
{
    const auto settings = settingsOf (panel);
    const auto offset = (float) panel.getZeroOffsetSlider().getValue();
    // With no measurements the loop would check nothing and pass. A failed ASSERT leaves this
    // helper only, and the calling test goes on.
    ASSERT_FALSE (panel.getMeasurements().empty());
    for (const auto& [id, m] : panel.getMeasurements())
    {
        SCOPED_TRACE (id.toStdString());
        SharedCurve magnitude, phase;
        settings.apply (m.magDb, m.phaseDeg, m.sampleRate, panel.getSampleRate(), m.peakInWindowMs, magnitude,
                        phase);
        EXPECT_TRUE (m.dispMagDb == magnitude);
        EXPECT_TRUE (m.dispPhaseDeg == phase);
        ASSERT_EQ (panel.getFrequencyChart().getTraces().count (id), 1u);
        ASSERT_EQ (panel.getPhaseChart().getTraces().count (id), 1u);
        ASSERT_EQ (panel.getImpulseChart().getTraces().count (id), 1u);
        EXPECT_TRUE (panel.getFrequencyChart().getTraces().at (id).y.sharesWith (m.dispMagDb));
        EXPECT_TRUE (panel.getPhaseChart().getTraces().at (id).y.sharesWith (m.dispPhaseDeg));
        // The peak is placed at the record's delay less the zero offset. This trace is made anew,
        // so its x values are compared by content; its colour is a placeholder, and the real one
        // is checked below.
        const auto impulse = SweepChart::impulseTrace (m.ir, m.sampleRate, m.delayMs - offset, 0, {}, true);
        EXPECT_TRUE (panel.getImpulseChart().getTraces().at (id).x == impulse.x);
        EXPECT_EQ (panel.getImpulseChart().getTraces().at (id).colour, panel.getChannelColour (id).getARGB());
    }
}

using ChartTraces = std::map<juce::String, SweepChart::Trace>;
// Returned by value, so a snapshot keeps the old traces while the charts move on. The order
// matters to the callers: 0 is the impulse chart, 1 the frequency chart and 2 the phase chart.
std::array<ChartTraces, 3> tracesOf (SweepPanel& panel)
{
    return {panel.getImpulseChart().getTraces(), panel.getFrequencyChart().getTraces(),
            panel.getPhaseChart().getTraces()};
}

// Asks whether both curves are the same storage, not just equal in value, so a trace that was made
// again with the same numbers counts as a different one.
bool sameTrace (const SweepChart::Trace& a, const SweepChart::Trace& b)
{
    return a.x.sharesWith (b.x) && a.y.sharesWith (b.y);
}
} // namespace

// A change of the smoothing, the phase mode or the zero offset has every trace made again on a thread of its
// own: when the change returns, the charts and records still hold what they held (the message thread made
// nothing), the screen is busy, and the new traces arrive afterwards.
TEST (SweepPanel, ASettingsChangeMakesTheTracesAgainOffTheMessageThread)
{
    const struct
    {
        const char* what;
        std::function<void (SweepPanel&)> change;
        // The first flag is for the time axis of the impulse chart, the second for the curves of
        // the phase chart.
        bool impulsesChange, curvesChange;
    } cases[]{
        {"smoothing",
         [] (SweepPanel& p) { p.getSmoothingBox().setSelectedId (5, juce::sendNotificationSync); }, false,
         true},
        {"phase mode",
         [] (SweepPanel& p) { p.getPhaseModeBox().setSelectedId (2, juce::sendNotificationSync); }, false,
         true},
        {"zero offset",
         [] (SweepPanel& p) { p.getZeroOffsetSlider().setValue (1.5, juce::sendNotificationSync); }, true,
         false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture f;
        f.panel.setResults (threeRestoredChannels());
        ASSERT_TRUE (waitUntilIdle (f.panel, 60000));
        expectTracesMatchTheSettings (f.panel);
        const auto before = tracesOf (f.panel);
        const auto recordsBefore = f.panel.getMeasurements();

        c.change (f.panel);
        EXPECT_TRUE (f.panel.isBusy());
        // Taken before any message is pumped, so it shows what the change itself did to the
        // charts, which has to be nothing.
        const auto right = tracesOf (f.panel);
        for (size_t chart = 0; chart < before.size(); ++chart)
            for (const auto& [id, trace] : before[chart])
                EXPECT_TRUE (sameTrace (right[chart].at (id), trace)) << "chart " << chart << " " << id;
        for (const auto& [id, m] : f.panel.getMeasurements())
            EXPECT_TRUE (m.dispMagDb.sharesWith (recordsBefore.at (id).dispMagDb) &&
                         m.dispPhaseDeg.sharesWith (recordsBefore.at (id).dispPhaseDeg));

        ASSERT_TRUE (waitUntilIdle (f.panel, 60000)) << f.panel.describeBusyState();
        expectTracesMatchTheSettings (f.panel);
        const auto after = tracesOf (f.panel);
        // Both sides are bools that must differ: where a change is expected the old and new axes
        // may not be equal, and where none is expected they must be.
        for (const auto& [id, trace] : before[0])
            EXPECT_NE (after[0].at (id).x == trace.x, c.impulsesChange) << id;
        // The phase mode changes the phase curves but leaves the magnitudes alone, so curvesChange
        // cannot be used for this chart.
        const bool magnitudeChanges = juce::String (c.what) == "smoothing";
        for (const auto& [id, trace] : before[1])
        {
            EXPECT_NE (after[1].at (id).y == trace.y, magnitudeChanges) << id;
        }
        for (const auto& [id, trace] : before[2])
        {
            EXPECT_NE (after[2].at (id).y == trace.y, c.curvesChange) << id;
        }
    }
}

// Requests that follow each other before the first is shown: only the latest is ever shown, whatever the
// first was (a load, a smoothing, a zero offset); the charts never show the traces of the superseded one.
TEST (SweepPanel, ANewerTraceRequestSupersedesAnOlderOneWhoseTracesAreNeverShown)
{
    // Computes the magnitudes that a superseded request would have shown, to be looked for while
    // messages are pumped. The phase mode is the one that is on by default, and the phase is not
    // kept because the phase chart is not watched.
    auto smoothedBy = [] (float width)
    {
        std::map<juce::String, SharedCurve> curves;
        for (const auto& c : threeRestoredChannels())
        {
            SharedCurve magnitude, phase;
            SweepDisplaySettings{width, false}.apply (c.magDb, c.phaseDeg, c.sampleRate, 48000.0, 5.0f,
                                                      magnitude, phase);
            curves[c.id] = magnitude;
        }
        return curves;
    };
    auto shownOffsetBy = [] (float offset)
    {
        std::map<juce::String, SharedCurve> xs;
        for (const auto& c : threeRestoredChannels())
            xs[c.id] = SweepChart::impulseTrace (c.ir, c.sampleRate, c.delayMs - offset, 0, {}, true).x;
        return xs;
    };
    auto smoothing = [] (int id)
    { return [id] (SweepPanel& p) { p.getSmoothingBox().setSelectedId (id, juce::sendNotificationSync); }; };
    auto offset = [] (double ms)
    { return [ms] (SweepPanel& p) { p.getZeroOffsetSlider().setValue (ms, juce::sendNotificationSync); }; };
    const struct
    {
        const char* what;
        // False where the load is itself the first request, since waiting for it would leave
        // nothing to supersede.
        bool loadFirst;
        std::function<void (SweepPanel&)> first, second;
        int chart; // the chart whose superseded traces must never show
        // By channel id, the x axes for chart 0 and the y curves for chart 1. They have to match
        // the first request: smoothing id 5 is one octave, hence a width of 1, and a load uses the
        // default of 1/6 octave.
        std::map<juce::String, SharedCurve> superseded;
    } cases[]{
        {"a smoothing by a smoothing", true, smoothing (5), smoothing (6), 1, smoothedBy (1.0f)},
        {"a zero offset by a zero offset", true, offset (1.0), offset (2.0), 0, shownOffsetBy (1.0f)},
        {"a load by a smoothing", false, [] (SweepPanel& p) { p.setResults (threeRestoredChannels()); },
         smoothing (5), 1, smoothedBy (1.0f / 6.0f)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Fixture f;
        if (c.loadFirst)
        {
            f.panel.setResults (threeRestoredChannels());
            ASSERT_TRUE (waitUntilIdle (f.panel, 60000));
        }
        c.first (f.panel);
        // Follows with no message pumped in between, so the first request is still unshown when
        // the second one replaces it.
        c.second (f.panel);
        int shownSuperseded = 0;
        auto chartOf = [&]() -> SweepChart&
        { return c.chart == 0 ? f.panel.getImpulseChart() : f.panel.getFrequencyChart(); };
        ASSERT_TRUE (tzo::test::pumpMessagesUntil (
            [&]
            {
                // Counted inside the wait's condition, which is evaluated again as messages are
                // handled, so a superseded trace that shows only for a while can be noticed as
                // well. In the load case the chart starts empty and the loop has nothing to do at
                // first.
                for (const auto& [id, trace] : chartOf().getTraces())
                    if ((c.chart == 0 ? trace.x : trace.y) == c.superseded.at (id))
                        ++shownSuperseded;
                return !f.panel.isBusy();
            },
            60000));
        EXPECT_EQ (shownSuperseded, 0);
        // Without this, a panel that showed nothing new at all would pass: the second request must
        // have reached the charts.
        expectTracesMatchTheSettings (f.panel);
    }
}

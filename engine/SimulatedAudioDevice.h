#pragma once

#include "engine/SimCarModel.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

/** The "Simulated" audio device: a virtual car (SimScene) behind 16 outputs and 2 inputs.

    While open, a thread of its own calls the callback block by block at real-time pace (or faster: setSpeed).
    Tests can instead step it by hand (setManualStepping + processBlocks). Input 1 is the measurement
   microphone, input 2 what the scene connects to it. A signal played on an output comes back latencySamples +
   one buffer later (plus the speaker's delay); the device reports latencySamples as its output latency and
   one buffer as its input latency, so the two add up to the round trip.
*/
class SimulatedAudioDevice : public juce::AudioIODevice, private juce::Thread
{
public:
    /** sceneError, when not empty, is reported by open() instead of opening (a scene file that did not load).
     */
    SimulatedAudioDevice (const juce::String& deviceName, const SimScene& scene,
                          const juce::String& sceneError = {}, double speed = 1.0);
    ~SimulatedAudioDevice() override;

    /** The sentence open() reports for a scene that did not load. */
    static juce::String sceneProblem (const juce::String& error);

    juce::StringArray getOutputChannelNames() override;
    juce::StringArray getInputChannelNames() override;
    juce::Array<double> getAvailableSampleRates() override { return {44100.0, 48000.0, 96000.0}; }
    juce::Array<int> getAvailableBufferSizes() override { return {64, 128, 256, 512, 1024, 2048}; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels,
                       double sampleRate, int bufferSizeSamples) override;
    void close() override;
    bool isOpen() override { return opened.load(); }
    void start (juce::AudioIODeviceCallback* callback) override;
    void stop() override;
    bool isPlaying() override;
    juce::String getLastError() override { return lastError; }

    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    int getOutputLatencyInSamples() override { return scene.latencySamples; }
    int getInputLatencyInSamples() override { return bufferSize; }

    /** The scene the device plays into. */
    const SimScene& getScene() const noexcept { return scene; }

    /** Replaces the scene; an open device rebuilds its car at once (the callback keeps running). */
    void setScene (const SimScene& newScene);

    /** Samples from an output back to an input, without acoustic delay: latencySamples + buffer size. */
    int getRoundTripSamples() const noexcept { return scene.roundTripSamples (bufferSize); }

    /** Pace of the device thread: 1 is real time, 4 four times faster, 0 as fast as possible. */
    void setSpeed (double factor);
    double getSpeed() const noexcept { return speed.load(); }

    /** When on, no thread runs: the caller drives the device with processBlocks(). */
    void setManualStepping (bool shouldStepByHand);

    /** Runs blocks on the calling thread (open devices in manual stepping only); returns the number run. */
    int processBlocks (int numBlocks);

    /** Makes the device fail as an audio server that goes away does: its own thread (or the next
        processBlocks call) stops the callback and closes the device. */
    void simulateFailure();

    /** Makes the device's thread end without a word, as an ALSA device's thread does when the device is
        unplugged: no callback comes any more, nobody is told, and the device still says it is open and
        playing. Opening it again ends the stall. */
    void simulateSilentStall();

    /** True while the caller drives the device with processBlocks() instead of its thread. */
    bool isSteppedByHand() const noexcept { return manualStepping.load(); }

    /** Times the device thread has waited for the clock to pace itself since it was opened (never while it
        runs as fast as possible). */
    juce::int64 getPacingWaits() const noexcept { return pacingWaits.load(); }

    /** Blocks processed since the device was opened. */
    juce::int64 getBlocksProcessed() const noexcept { return blocksProcessed.load(); }

private:
    void run() override;
    void processBlock();
    void startThreadIfNeeded();

    SimScene scene;
    juce::String sceneError, lastError;
    SimCarModel model;

    bool failIfPending();

    std::atomic<bool> opened{false};
    std::atomic<bool> failurePending{false};
    std::atomic<bool> stalled{false};
    double sampleRate = 48000.0;
    int bufferSize = 512;
    juce::BigInteger activeInputs, activeOutputs;

    juce::AudioBuffer<float> inputBuffer, outputBuffer;
    juce::Array<const float*> callbackInputs;
    juce::Array<float*> callbackOutputs;
    juce::Array<const float*> physicalOutputs;

    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* currentCallback = nullptr;

    std::atomic<double> speed{1.0};
    std::atomic<bool> manualStepping{false};
    std::atomic<juce::int64> blocksProcessed{0};
    std::atomic<juce::int64> pacingWaits{0};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SimulatedAudioDevice)
};

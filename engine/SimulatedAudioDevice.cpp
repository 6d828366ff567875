/*
 * Plays a simulated car as an audio device. For each block the model renders the microphone
 * signals, the callback turns them into outputs, and the model takes those outputs in for later
 * blocks. Blocks come from the device's own thread or, in manual stepping, from processBlocks().
 * The buffers and the model have no lock of their own, so open() and setScene() stop the thread
 * before they change them; callbackLock guards only the callback pointer.
 */
#include "engine/SimulatedAudioDevice.h"

#include <cmath>

SimulatedAudioDevice::SimulatedAudioDevice (const juce::String& deviceName, const SimScene& initialScene,
                                            const juce::String& error, double initialSpeed)
    // Linux keeps thread names to 15 characters: a longer one is not set at all.
    : juce::AudioIODevice (deviceName, "Simulated"), juce::Thread ("TZO Simulated"), scene (initialScene),
      sceneError (error), speed (juce::jmax (0.0, initialSpeed))
{
}

SimulatedAudioDevice::~SimulatedAudioDevice()
{
    // The thread has to end while the buffers and the model still exist, because run() uses them
    // and the base classes are destroyed only after the members.
    close();
}

juce::StringArray SimulatedAudioDevice::getOutputChannelNames()
{
    juce::StringArray names;
    for (int i = 1; i <= SimScene::numOutputs; ++i)
        names.add ("Output " + juce::String (i));
    return names;
}

juce::StringArray SimulatedAudioDevice::getInputChannelNames()
{
    return {"Input 1 (Mic)", "Input 2"};
}

juce::String SimulatedAudioDevice::sceneProblem (const juce::String& error)
{
    return "Simulated device: " + error;
}

juce::String SimulatedAudioDevice::open (const juce::BigInteger& inputChannels,
                                         const juce::BigInteger& outputChannels, double requestedRate,
                                         int requestedBufferSize)
{
    // Closing first keeps the thread away from the buffers while they are resized. The flags are
    // then reset, so a failure or stall from an earlier session does not carry over.
    close();
    lastError = {};
    failurePending = false;
    stalled = false;

    if (sceneError.isNotEmpty())
    {
        lastError = sceneProblem (sceneError);
        return lastError;
    }

    // The nearest supported rate; buffers anywhere in 64..2048.
    sampleRate = 48000.0;
    // Only a strictly nearer rate replaces 48000: a request for 88200 gives 96000, while 72000,
    // equally far from both, stays at 48000.
    if (requestedRate > 0.0)
        for (auto r : getAvailableSampleRates())
            if (std::abs (r - requestedRate) < std::abs (sampleRate - requestedRate))
                sampleRate = r;
    bufferSize =
        requestedBufferSize > 0 ? juce::jlimit (64, 2048, requestedBufferSize) : getDefaultBufferSize();

    activeInputs = inputChannels;
    // Clears the bits of channels the device does not have. With bit 5 as the highest, bits 2 to 7
    // are cleared; an empty set has highest bit -1, which makes the length 0.
    activeInputs.setRange (SimScene::numInputs, juce::jmax (0, activeInputs.getHighestBit() + 1), false);
    activeOutputs = outputChannels;
    activeOutputs.setRange (SimScene::numOutputs, juce::jmax (0, activeOutputs.getHighestBit() + 1), false);

    inputBuffer.setSize (SimScene::numInputs, bufferSize);
    outputBuffer.setSize (SimScene::numOutputs, bufferSize);
    inputBuffer.clear();
    outputBuffer.clear();

    // These lists hold pointers into the buffers, so they have to be rebuilt after each setSize().
    callbackInputs.clearQuick();
    for (int c = 0; c < SimScene::numInputs; ++c)
        if (activeInputs[c])
            callbackInputs.add (inputBuffer.getReadPointer (c));

    callbackOutputs.clearQuick();
    physicalOutputs.clearQuick();
    // The callback gets a compact list of active channels, while the model gets one entry per
    // physical output, null where inactive. With outputs 0 and 3 active, the callback sees 2
    // pointers and the model 16 entries.
    for (int c = 0; c < SimScene::numOutputs; ++c)
    {
        physicalOutputs.add (activeOutputs[c] ? outputBuffer.getReadPointer (c) : nullptr);
        if (activeOutputs[c])
            callbackOutputs.add (outputBuffer.getWritePointer (c));
    }

    model.prepare (scene, sampleRate, bufferSize);
    blocksProcessed = 0;
    pacingWaits = 0;
    // Set before the thread is started, because startThreadIfNeeded() does nothing on a device
    // that is not open.
    opened = true;
    startThreadIfNeeded();
    return {};
}

void SimulatedAudioDevice::close()
{
    stop();
    stopThread (2000);
    opened = false;
}

void SimulatedAudioDevice::start (juce::AudioIODeviceCallback* callback)
{
    if (!opened)
        callback = nullptr;

    // Called before the pointer is published, so the callback can prepare itself before its first
    // block arrives.
    if (callback != nullptr)
        callback->audioDeviceAboutToStart (this);

    const juce::ScopedLock sl (callbackLock);
    currentCallback = callback;
}

void SimulatedAudioDevice::stop()
{
    // processBlock() holds the same lock during the callback, so taking the pointer away waits for
    // a running block to finish. audioDeviceStopped() therefore comes after the last block, and a
    // second stop() finds null and tells nobody.
    juce::AudioIODeviceCallback* old = nullptr;
    {
        const juce::ScopedLock sl (callbackLock);
        old = currentCallback;
        currentCallback = nullptr;
    }
    if (old != nullptr)
        old->audioDeviceStopped();
}

bool SimulatedAudioDevice::isPlaying()
{
    const juce::ScopedLock sl (callbackLock);
    return opened && currentCallback != nullptr;
}

void SimulatedAudioDevice::setScene (const SimScene& newScene)
{
    // Remembering this keeps a stalled or hand-stepped device from getting a thread just because
    // its scene changed.
    const bool wasRunning = isThreadRunning();
    stopThread (2000);
    scene = newScene;
    sceneError = {};
    if (opened)
        model.prepare (scene, sampleRate, bufferSize);
    if (wasRunning)
        startThreadIfNeeded();
}

void SimulatedAudioDevice::setSpeed (double factor)
{
    speed = juce::jmax (0.0, factor);
    // Wakes run() so that it reads the new factor at once. A block already scheduled keeps its due
    // time unless the factor is now 0.
    notify();
}

void SimulatedAudioDevice::setManualStepping (bool shouldStepByHand)
{
    manualStepping = shouldStepByHand;
    if (shouldStepByHand)
        stopThread (2000);
    else
        startThreadIfNeeded();
}

int SimulatedAudioDevice::processBlocks (int numBlocks)
{
    if (!opened || !manualStepping || stalled)
        return 0;
    for (int i = 0; i < numBlocks; ++i)
    {
        // A failure before block i returns i, the number of blocks completed. The device is closed
        // by then, so the next call returns 0.
        if (failIfPending())
            return i;
        processBlock();
    }
    return juce::jmax (0, numBlocks);
}

void SimulatedAudioDevice::simulateFailure()
{
    failurePending = true;
    notify();
}

void SimulatedAudioDevice::simulateSilentStall()
{
    stalled = true;
    notify();
}

bool SimulatedAudioDevice::failIfPending()
{
    // The exchange clears the flag as it reads it, so one request causes one failure.
    if (!failurePending.exchange (false))
        return false;
    // This can run on the device thread, which cannot wait for its own end, so it does not call
    // close(). run() returns right afterwards.
    stop();
    opened = false;
    return true;
}

void SimulatedAudioDevice::startThreadIfNeeded()
{
    if (opened && !manualStepping && !isThreadRunning())
        startThread();
}

void SimulatedAudioDevice::processBlock()
{
    // Inputs are rendered before this block's outputs exist, so an output can be heard in the next
    // block at the earliest. Clearing the outputs makes a block without a callback silent, yet the
    // model still moves on.
    model.renderInputs (inputBuffer.getWritePointer (0), inputBuffer.getWritePointer (1), bufferSize);
    outputBuffer.clear();
    {
        const juce::ScopedLock sl (callbackLock);
        if (currentCallback != nullptr)
        {
            currentCallback->audioDeviceIOCallbackWithContext (
                callbackInputs.getRawDataPointer(), callbackInputs.size(),
                callbackOutputs.getRawDataPointer(), callbackOutputs.size(), bufferSize, {});
        }
    }
    model.pushOutputs (physicalOutputs.getRawDataPointer(), physicalOutputs.size(), bufferSize);
    ++blocksProcessed;
}

void SimulatedAudioDevice::run()
{
    // 512 samples at 48000 Hz last about 10.67 ms; at speed 4 a block falls due every 2.67 ms.
    const double blockMs = 1000.0 * bufferSize / sampleRate;
    double due = juce::Time::getMillisecondCounterHiRes();

    while (!threadShouldExit())
    {
        if (failIfPending() || stalled)
            return;

        const double factor = speed.load();
        if (factor > 0.0)
        {
            const double nowMs = juce::Time::getMillisecondCounterHiRes();
            // The wait takes whole milliseconds: 10.7 ms left waits 10, then 1 more. Going round
            // the loop rechecks exit, failure, stall and speed after each wait.
            if (due > nowMs + 0.5)
            {
                ++pacingWaits;
                wait (juce::jmax (1, (int) (due - nowMs)));
                continue;
            }
            // After a stall (a debugger, an overloaded machine) carry on from now instead of racing to catch
            // up.
            if (nowMs - due > 250.0)
                due = nowMs;
            // Counting from the previous due time, not from now, keeps small delays from adding
            // up.
            due += blockMs / factor;
        }

        processBlock();

        if (factor <= 0.0)
            juce::Thread::yield();
    }
}

#include "engine/AudioEngine.h"

#include "engine/DeviceChannelMap.h"
#include "engine/GraphicEqBand.h"
#include "engine/SimulatedAudioDeviceType.h"

#include <cmath>
#include <thread>
#include <utility>

namespace
{
constexpr int watchdogIntervalMs = 500;
// How often, and how long at most, a lost device waits for the thread on which it stopped to end.
constexpr int stoppingThreadPollMs = 5;
constexpr auto stoppingThreadGraceMs = (juce::uint32) (AudioEngine::stallTimeoutSeconds * 1000.0);
} // namespace

AudioEngine::AudioEngine()
{
    originAnalyser = std::make_unique<SpectrumAnalyser> (16384);
    micAnalyser = std::make_unique<SpectrumAnalyser> (16384);
    transferAnalyser = std::make_unique<TransferFunctionAnalyser>();
    transferAnalyser->setSettings ({14, 0.85f, 20, 5.0f, 150.0f, 0});
    formatManager.registerBasicFormats();
    readAheadThread.startThread();
}

AudioEngine::~AudioEngine()
{
    shuttingDown = true;
    shutdownAudio();
    cancelPendingUpdate();
    keepAudioThreadOutOfTheFile();
    transport.setSource (nullptr, 0.0);
    readerSource.reset();
    readAheadThread.stopThread (2000);
    monoBuffer = {};
    workBuffer = {};
    fileBlock.setSize (0, 0);
    transferAnalyser.reset(); // joins its worker
    micAnalyser.reset();
    originAnalyser.reset();
}

//==============================================================================
void AudioEngine::reopenDevice()
{
    // Forgets any explicitly chosen set-up and opens the system's default device. The Simulated type comes
    // after the real ones and takes over when none of them opens (no sound card, no JACK server).
    auto& simulated = SimulatedAudioDeviceType::addTo (deviceManager);
    lossWaitsForThread = false;
    waitForTheStoppingThread();
    deviceManager.initialiseWithDefaultDevices (2, 2);
    juce::String problem;
    if (deviceManager.getCurrentAudioDevice() == nullptr)
    {
        deviceManager.setCurrentAudioDeviceType (SimulatedAudioDeviceType::typeName, false);
        if (simulated.getSceneError().isNotEmpty())
            problem = SimulatedAudioDevice::sceneProblem (simulated.getSceneError());
        else if (deviceManager.getCurrentAudioDevice() == nullptr)
            problem = juce::String::fromUTF8 ("오디오 장치를 열 수 없습니다.");
    }
    deviceLost = false;
    stoppedUnderUs = false;
    setDeviceProblem (problem);
    deviceManager.addAudioCallback (this);
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        type->addListener (this);
    listeningToDeviceTypes = true;
}

void AudioEngine::shutdownAudio()
{
    // Scanning the device types probes every audio system; skip it when the engine never listened.
    if (listeningToDeviceTypes)
        for (auto* type : deviceManager.getAvailableDeviceTypes())
            type->removeListener (this);
    listeningToDeviceTypes = false;
    stopTimer();
    lossWaitsForThread = false;
    deviceManager.removeAudioCallback (this);
    waitForTheStoppingThread();
    deviceManager.closeAudioDevice();
}

void AudioEngine::waitForTheStoppingThread()
{
    // Closing deletes the device: a thread that stopped it must have left it first. That takes
    // microseconds; a thread that runs on is one the device owns and joins when it closes.
    const auto start = juce::Time::getMillisecondCounter();
    while (stoppingThread.otherThreadStillRuns() &&
           juce::Time::getMillisecondCounter() - start < stoppingThreadGraceMs)
        juce::Thread::sleep (1);
    stoppingThread.clear();
}

bool AudioEngine::startSource (int mode)
{
    if (mode == 2 && readerSource == nullptr)
        return false;

    source = mode;
    originAnalyser->reset();
    micAnalyser->reset();
    if (mode == 2)
        pendingSeekSec = -1.0; // the file carries on from where it was
    playing = true;
    return true;
}

void AudioEngine::stopPlayback()
{
    playing = false;
    // Nothing to wait for: the file transport is simply no longer read, and startSource (2) carries on
    // from where it was.
}

void AudioEngine::keepAudioThreadOutOfTheFile()
{
    // The audio thread checks fileReady after announcing itself in fileReaders, so once both are seen
    // here, no block reads the transport until fileReady is set again. At most one block is waited for.
    fileReady = false;
    while (fileReaders.load() != 0)
        std::this_thread::yield();
}

void AudioEngine::acquireTransferAnalyser()
{
    if (transferUsers++ == 0)
    {
        transferAnalyser->reset();
        transferAnalyser->enabled = true;
    }
}

void AudioEngine::releaseTransferAnalyser()
{
    if (transferUsers > 0 && --transferUsers == 0)
        transferAnalyser->enabled = false;
}

int AudioEngine::signalOutputIndexFor (juce::AudioIODevice* device, int deviceOutput)
{
    if (deviceOutput < 0)
        return allOutputs;
    if (device == nullptr)
        return deviceOutput;
    const int index = DeviceChannelMap::outputIndex (device, deviceOutput);
    return index >= 0 ? index : noOutput;
}

bool AudioEngine::setSignalOutput (int deviceOutput)
{
    deviceOutput = juce::jmax (allOutputs, deviceOutput);
    signalOutput.store (deviceOutput);
    const int index = signalOutputIndexFor (deviceManager.getCurrentAudioDevice(), deviceOutput);
    signalOutputIndex.store (index);
    return index != noOutput;
}

bool AudioEngine::loadFile (const juce::File& file)
{
    auto* reader = formatManager.createReaderFor (file);
    if (reader == nullptr)
        return false;

    const double readerRate = reader->sampleRate;
    const auto numChannels = (int) reader->numChannels;
    const auto lengthInSamples = reader->lengthInSamples;

    auto newSource = std::make_unique<juce::AudioFormatReaderSource> (reader, true);
    newSource->setLooping (true);

    keepAudioThreadOutOfTheFile();
    transport.setSource (newSource.get(), readerRate);
    readerSource = std::move (newSource);
    fileReady = true;

    // The file's own name: a full path would leak into screens and reports.
    fileName = file.getFileName();
    fileChannels = juce::jlimit (1, 2, numChannels);
    fileLengthSec = readerRate > 0.0 ? (double) lengthInSamples / readerRate : 0.0;
    filePositionSec = 0.0;
    pendingSeekSec = -1.0;
    return true;
}

//==============================================================================
void AudioEngine::setEqGains (const float gains[numEqBands])
{
    std::lock_guard<std::mutex> lock (eqMutex);
    std::copy (gains, gains + numEqBands, eqGainsDb.begin());
    designEqLocked();
}

void AudioEngine::designEqLocked()
{
    for (int i = 0; i < numEqBands; ++i)
        GraphicEqBand::design (eqDesign[(size_t) i], i, eqGainsDb[(size_t) i], eqDesignRate);
    eqDesignPending.store (true, std::memory_order_release);
}

void AudioEngine::setXoverFilters (float hpfHz, int hpfSlope, int hpfType, float lpfHz, int lpfSlope,
                                   int lpfType, const std::vector<PeqBand>& bands)
{
    std::lock_guard<std::mutex> lock (xoverMutex);
    xoverSettings = {hpfHz, hpfSlope, hpfType, lpfHz, lpfSlope, lpfType, bands};
    designXoverLocked();
}

void AudioEngine::designXoverLocked()
{
    const auto& settings = xoverSettings;

    const double rate = xoverDesignRate;
    auto designSide = [rate] (float hz, int slope, int type, bool high, auto& sections, int& count)
    {
        if (hz <= 0.0f)
        {
            count = 0;
            return;
        }
        count = crossoverSectionCount (slope);
        for (int i = 0; i < count; ++i)
        {
            auto& section = sections[(size_t) i];
            const float q = crossoverSectionQ (type, i, count);
            if (high)
                section.designHighPass (hz, q, rate);
            else
                section.designLowPass (hz, q, rate);
            section.resetState();
        }
    };

    designSide (settings.hpfHz, settings.hpfSlope, settings.hpfType, true, highPassDesign,
                highPassDesignCount);
    designSide (settings.lpfHz, settings.lpfSlope, settings.lpfType, false, lowPassDesign,
                lowPassDesignCount);

    peqDesign.assign (settings.bands.size(), Biquad());
    for (size_t i = 0; i < settings.bands.size(); ++i)
    {
        const auto& band = settings.bands[i];
        if (std::abs (band.gainDb) >= 0.05f)
            peqDesign[i].designPeaking (band.freqHz, band.gainDb, std::max (band.q, 0.05f), rate);
    }
    xoverDesignPending.store (true, std::memory_order_release);
}

void AudioEngine::redesignForSampleRate (double newRate)
{
    {
        std::lock_guard<std::mutex> lock (eqMutex);
        if (eqDesignRate != newRate)
        {
            eqDesignRate = newRate;
            designEqLocked();
        }
    }
    {
        std::lock_guard<std::mutex> lock (xoverMutex);
        if (xoverDesignRate != newRate)
        {
            xoverDesignRate = newRate;
            designXoverLocked();
        }
    }
}

//==============================================================================
void AudioEngine::takeEqDesign() noexcept
{
    if (!eqDesignPending.load (std::memory_order_acquire))
        return;

    // Never wait for the message thread: when the setter holds the lock, keep the current
    // coefficients for this block and try again at the next one.
    std::unique_lock<std::mutex> lock (eqMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    for (size_t i = 0; i < eqBands.size(); ++i)
        eqBands[i].copyCoefficientsFrom (eqDesign[i]);
    eqDesignPending.store (false, std::memory_order_relaxed);
}

void AudioEngine::takeXoverDesign() noexcept
{
    if (!xoverDesignPending.load (std::memory_order_acquire))
        return;

    std::unique_lock<std::mutex> lock (xoverMutex, std::try_to_lock);
    if (!lock.owns_lock())
        return;

    highPassCount = highPassDesignCount;
    lowPassCount = lowPassDesignCount;
    for (int i = 0; i < highPassCount; ++i)
        highPass[(size_t) i] = highPassDesign[(size_t) i];
    for (int i = 0; i < lowPassCount; ++i)
        lowPass[(size_t) i] = lowPassDesign[(size_t) i];

    // Swapping hands the new sections over without allocating; the old ones are overwritten by the
    // next design on the message thread.
    peqBands.swap (peqDesign);
    xoverDesignPending.store (false, std::memory_order_relaxed);
}

void AudioEngine::processEq (float* samples, int n) noexcept
{
    Biquad* active[numEqBands];
    int count = 0;
    for (auto& band : eqBands)
        if (!band.isPassThrough())
            active[count++] = &band;
    Biquad::processCascade (active, count, samples, n);
}

void AudioEngine::processXoverChain (float* samples, int n) noexcept
{
    Biquad* crossover[2 * maxCrossoverSections];
    int count = 0;
    for (int i = 0; i < highPassCount; ++i)
        crossover[count++] = &highPass[(size_t) i];
    for (int i = 0; i < lowPassCount; ++i)
        crossover[count++] = &lowPass[(size_t) i];
    Biquad::processCascade (crossover, count, samples, n);

    // The PEQ list has no fixed size: take it in groups.
    constexpr int groupSize = 8;
    Biquad* group[groupSize];
    count = 0;
    for (auto& band : peqBands)
    {
        if (band.isPassThrough())
            continue;
        group[count++] = &band;
        if (count == groupSize)
        {
            Biquad::processCascade (group, count, samples, n);
            count = 0;
        }
    }
    Biquad::processCascade (group, count, samples, n);
}

//==============================================================================
void AudioEngine::audioDeviceIOCallbackWithContext (const float* const* inputChannelData,
                                                    int numInputChannels, float* const* outputChannelData,
                                                    int numOutputChannels, int numSamples,
                                                    const juce::AudioIODeviceCallbackContext&)
{
    watchdog.noteCallback();
    // The microphone is the device's input 1, wherever the enabled inputs put it; nothing when it is off.
    const int mic = micInputIndex.load();
    const float* micInput =
        (mic >= 0 && mic < numInputChannels && inputChannelData != nullptr) ? inputChannelData[mic] : nullptr;

    // A device may deliver a longer block than it announced (JACK after a buffer-size change): it is
    // processed in pieces of the prepared size rather than by growing the buffers on the audio thread.
    // Only a callback that arrives before any device start sizes them here.
    if (monoBuffer.empty())
        prepareBuffers (juce::jmax (1, numSamples));

    const int chunk = (int) monoBuffer.size();
    for (int start = 0; start < numSamples; start += chunk)
        processChunk (micInput != nullptr ? micInput + start : nullptr, outputChannelData, numOutputChannels,
                      start, juce::jmin (chunk, numSamples - start));
}

void AudioEngine::processChunk (const float* micInput, float* const* outputChannelData, int numOutputChannels,
                                int offset, int n) noexcept
{
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch] + offset, n);

    if (micInput != nullptr)
        micAnalyser->pushSamples (micInput, n);

    if (!playing.load())
        return;

    generate (n);

    const float gain = outputGain.load();
    juce::FloatVectorOperations::multiply (monoBuffer.data(), gain, n);
    originAnalyser->pushSamples (monoBuffer.data(), n);
    std::copy (monoBuffer.begin(), monoBuffer.begin() + n, workBuffer.begin());

    if (eqEnabled.load())
    {
        takeEqDesign();
        processEq (workBuffer.data(), n);
    }

    if (xoverEnabled.load())
    {
        takeXoverDesign();
        processXoverChain (workBuffer.data(), n);
    }

    const int only = signalOutputIndex.load();
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr && (only == allOutputs || ch == only))
            juce::FloatVectorOperations::copy (outputChannelData[ch] + offset, workBuffer.data(), n);

    // The analyser ignores the push while no screen holds it.
    if (micInput != nullptr)
        transferAnalyser->pushSamples (monoBuffer.data(), micInput, n);
}

void AudioEngine::prepareBuffers (int blockSize)
{
    monoBuffer.assign ((size_t) blockSize, 0.0f);
    workBuffer.assign ((size_t) blockSize, 0.0f);
    fileBlock.setSize (2, blockSize);
    fileBlock.clear();
}

void AudioEngine::generate (int n) noexcept
{
    float* mono = monoBuffer.data();
    juce::FloatVectorOperations::clear (mono, n);

    const int mode = source.load();
    if (mode == 1)
    {
        pink.renderBlock (mono, n, 1.0);
        return;
    }

    if (mode != 2)
        return;

    fileReaders.fetch_add (1);
    if (!fileReady.load())
    {
        fileReaders.fetch_sub (1);
        return;
    }

    const double seek = pendingSeekSec.exchange (-1.0);
    if (seek >= 0.0)
        transport.seek (seek);
    transport.read (fileBlock, n);

    const int wanted = fileChannels.load();
    const int c = wanted > 0 ? juce::jmin (fileBlock.getNumChannels(), wanted) : 1;
    for (int ch = 0; ch < c; ++ch)
        juce::FloatVectorOperations::add (mono, fileBlock.getReadPointer (ch), n);
    if (c >= 2)
        juce::FloatVectorOperations::multiply (mono, 1.0f / (float) c, n);

    filePositionSec = transport.getPositionSeconds();
    fileReaders.fetch_sub (1);
}

void AudioEngine::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    sampleRate = device->getCurrentSampleRate();
    const int blockSize = juce::jmax (1, device->getCurrentBufferSizeSamples());

    originAnalyser->reset();
    micAnalyser->reset();
    signalOutputIndex.store (signalOutputIndexFor (device, signalOutput.load()));
    micInputIndex.store (DeviceChannelMap::inputIndex (device, 0));
    transferAnalyser->sampleRate = sampleRate;
    transferAnalyser->reset();
    pink.reset();
    prepareBuffers (blockSize);
    // No block runs while a device starts: the transport can be set up without the hand-shake.
    transport.prepare (sampleRate);

    // Coefficients are only valid for the rate they were designed for.
    redesignForSampleRate (sampleRate);

    startedByDevice = true;
    watchdog.noteStart();
    // A device that starts ends any "lost" state (on the message thread).
    if (!shuttingDown)
        triggerAsyncUpdate();
}

void AudioEngine::audioDeviceStopped()
{
    // This may run on a device's own thread (a JACK server that went away): only atomics are touched
    // here; the rest happens on the message thread.
    startedByDevice = false;
    // Every stop or change of the device ends the generator until a screen starts it again.
    if (playing.exchange (false))
        generatorEndedByDevice = true;

    if (shuttingDown)
        return;
    // A stop that the program asked for comes on the message thread; any other is the device's own, and
    // the device may go on running on that thread for a moment after this returns.
    if (!juce::MessageManager::existsAndIsCurrentThread())
    {
        stoppingThread.noteCallingThread();
        stoppedUnderUs = true;
    }
    triggerAsyncUpdate();
}

void AudioEngine::audioDeviceError (const juce::String& message)
{
    {
        std::lock_guard<std::mutex> lock (deviceErrorMutex);
        deviceErrorText = message;
    }
    if (shuttingDown)
        return;
    stoppedUnderUs = true;
    triggerAsyncUpdate();
}

void AudioEngine::handleAsyncUpdate()
{
    if (generatorEndedByDevice.exchange (false))
        generatorEnded.sendChangeMessage();

    auto* device = deviceManager.getCurrentAudioDevice();
    if (device != nullptr && device->isOpen() && device->isPlaying())
    {
        // The device started again (ports re-patched, new settings); the generator stays stopped.
        stoppedUnderUs = false;
        lossWaitsForThread = false;
        stoppingThread.clear();
        deviceLost = false;
        setDeviceProblem ({});
        if (!isTimerRunning() || getTimerInterval() != watchdogIntervalMs)
            startTimer (watchdogIntervalMs);
        return;
    }

    if (!stoppedUnderUs.exchange (false) || device == nullptr)
        return;

    lossWaitsForThread = true;
    lossNoticedAtMs = juce::Time::getMillisecondCounter();
    declareLossOnceTheStoppingThreadHasEnded();
}

void AudioEngine::declareLossOnceTheStoppingThreadHasEnded()
{
    // JUCE's JACK device closes itself on libjack's thread when its server goes away and still writes to
    // itself there after telling the engine: it is deleted only once that thread has ended.
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || device->isPlaying()) // closed, or replaced by one that runs, meanwhile
    {
        lossWaitsForThread = false;
        return;
    }
    if (stoppingThread.otherThreadStillRuns() &&
        juce::Time::getMillisecondCounter() - lossNoticedAtMs < stoppingThreadGraceMs)
    {
        if (getTimerInterval() != stoppingThreadPollMs)
            startTimer (stoppingThreadPollMs);
        return;
    }

    lossWaitsForThread = false;
    stoppingThread.clear();
    startTimer (watchdogIntervalMs);
    juce::String reason;
    {
        std::lock_guard<std::mutex> lock (deviceErrorMutex);
        reason = std::exchange (deviceErrorText, {});
    }
    declareDeviceLost (*device, reason);
}

void AudioEngine::timerCallback()
{
    if (lossWaitsForThread)
    {
        declareLossOnceTheStoppingThreadHasEnded();
        return;
    }

    auto* device = deviceManager.getCurrentAudioDevice();
    // A Simulated device driven by hand runs only when a test steps it.
    auto* simulated = dynamic_cast<SimulatedAudioDevice*> (device);
    const bool shouldRun = device != nullptr && startedByDevice.load() && device->isOpen() &&
                           device->isPlaying() && (simulated == nullptr || !simulated->isSteppedByHand());

    if (watchdog.hasStalled (shouldRun, juce::Time::getMillisecondCounterHiRes() * 0.001))
        declareDeviceLost (*device, juce::String::fromUTF8 ("장치가 ") +
                                        juce::String (juce::roundToInt (stallTimeoutSeconds)) +
                                        juce::String::fromUTF8 ("초 넘게 오디오를 주고받지 않습니다"));
}

void AudioEngine::declareDeviceLost (juce::AudioIODevice& device, const juce::String& reason)
{
    const auto name = device.getTypeName() + " / " + device.getName();
    auto problem = juce::String::fromUTF8 ("오디오 장치의 연결이 끊겼습니다: ") + name;
    if (reason.isNotEmpty())
        problem << " (" << reason << ")";

    // The dead device goes, so that no screen shows it as if it still ran.
    deviceManager.closeAudioDevice();
    deviceLost = true;
    setDeviceProblem (problem);
    if (onDeviceLost)
        onDeviceLost (problem);
}

void AudioEngine::setDeviceProblem (const juce::String& problem)
{
    if (problem == deviceProblem)
        return;
    deviceProblem = problem;
    deviceStateChanges.sendChangeMessage();
}

void AudioEngine::audioDeviceListChanged()
{
    if (deviceManager.getCurrentAudioDevice() == nullptr)
        deviceManager.restartLastAudioDevice();
}

//==============================================================================
float AudioEngine::pinkNoiseRmsDb()
{
    static const float level = []
    {
        PinkNoiseGenerator generator (20240101);
        constexpr int numSamples = 96000;
        double sum = 0.0;
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = generator.next();
            sum += x * x;
        }
        const double rms = std::sqrt (sum / numSamples);
        return (float) (20.0 * std::log10 (rms + 1e-12));
    }();
    return level;
}

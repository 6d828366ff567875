#include "panels/timephase/SweepPanel.h"

#include "engine/AudioEngine.h"
#include "engine/Smoothing.h"
#include "engine/SpeakerChannels.h"

#include "engine/MicCalibration.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>
#include <string_view>

// Grouped by position prefix ("ce", "fl", "fr", "rl", "rr", "sub"), each group in the channel table's order.
const std::array<ChannelInfo, 19> sweepChannelTable = []
{
    std::array<ChannelInfo, 19> table{};
    for (size_t i = 0; i < table.size(); ++i)
        table[i] = {speakerChannelTable[i].id, speakerChannelTable[i].measuredName,
                    speakerChannelTable[i].measuredColour};
    auto prefix = [] (const ChannelInfo& c)
    { return std::string_view (c.id).substr (0, std::string_view (c.id).find ('_')); };
    std::stable_sort (table.begin(), table.end(), [&] (auto& a, auto& b) { return prefix (a) < prefix (b); });
    return table;
}();

namespace
{
constexpr float sweepGain = 0.7f;

// A recording whose largest sample stays below this (-80 dBFS) holds no signal at all.
constexpr float silenceLevel = 1.0e-4f;
// The impulse peak must stand this far (20 dB) above the noise of the response before the arrival;
// noise alone reaches about 14 dB there, so a weaker peak cannot be told from noise.
constexpr float minimumPeakToNoise = 10.0f;
constexpr float maximumLoopbackMs = 500.0f;

const ChannelInfo* findChannel (const juce::String& id)
{
    for (const auto& info : sweepChannelTable)
        if (id == info.id)
            return &info;
    return nullptr;
}

int indexOfLargestMagnitude (const std::vector<float>& v)
{
    int best = 0;
    float bestValue = -1.0f;
    for (size_t i = 0; i < v.size(); ++i)
        if (std::abs (v[i]) > bestValue)
        {
            bestValue = std::abs (v[i]);
            best = (int) i;
        }
    return best;
}

juce::String utf8 (const char8_t* text)
{
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text));
}

juce::String joinLines (std::initializer_list<const char8_t*> lines)
{
    juce::StringArray parts;
    for (auto* line : lines)
        parts.add (utf8 (line));
    return parts.joinIntoString ("\n");
}

/** A channel row of the list: its widgets are placed by the panel. */
class ChannelRow : public juce::Component
{
public:
    juce::TextButton swatch, measure{"Measure"}, show{"Show"};
    juce::Label name, state;
};
} // namespace

//==============================================================================
void SweepPanel::TableModel::paintRowBackground (juce::Graphics& g, int rowNumber, int, int,
                                                 bool rowIsSelected)
{
    if (rowIsSelected)
        g.fillAll (juce::Colour (0xff1a3050));
    else
        g.fillAll (juce::Colour (rowNumber % 2 == 1 ? 0xff0c1828 : 0xff0a1220));
}

void SweepPanel::TableModel::paintCell (juce::Graphics& g, int rowNumber, int columnId, int width, int height,
                                        bool)
{
    if (rowNumber < 0 || rowNumber >= (int) rows.size())
        return;
    const auto& row = rows[(size_t) rowNumber];
    juce::String text;
    juce::uint32 colour = 0xffc0d0e8;
    switch (columnId)
    {
    case 1:
        text = row.name;
        colour = row.colour;
        break;
    case 2:
        text = row.delayText;
        colour = 0xff60a5fa;
        break;
    case 3:
        text = row.relativeText;
        colour = row.isRef ? 0xff34d399 : row.relativeText.startsWith ("+") ? 0xfffbbf24 : 0xfff87171;
        break;
    case 4:
    {
        text = row.snrText;
        const auto snr = text.getFloatValue();
        colour = snr > 15.0f ? 0xff34d399 : snr > 5.0f ? 0xfffbbf24 : 0xfff87171;
        break;
    }
    case 5:
        text = row.polarityText;
        colour = !row.polarityCertain ? 0xfffbbf24 : row.polarityPositive ? 0xff34d399 : 0xfff87171;
        break;
    default:
        break;
    }
    g.setColour (juce::Colour (colour));
    g.setFont (juce::Font (10.0f));
    g.drawText (text, juce::Rectangle<int> (4, 0, width - 4, height), juce::Justification::centredLeft, true);
}

//==============================================================================
SweepPanel::SweepPanel (AudioEngine& audioEngine) : engine (audioEngine)
{
    resetButton.onClick = [this] { resetResults(); };
    calibrateButton.onClick = [this]
    {
        if (!isBusy())
            startMeasurement (loopbackId);
    };
    addAndMakeVisible (resetButton);
    addAndMakeVisible (calibrateButton);

    lengthBox.addItemList ({"0.5 sec", "1 sec", "2 sec", "4 sec"}, 1);
    lengthBox.setSelectedId (2, juce::dontSendNotification);
    addAndMakeVisible (lengthBox);

    smoothingBox.addItemList ({"1/48 oct", "1/12 oct", "1/6 oct", "1/3 oct", "1/1 oct", "None"}, 1);
    smoothingBox.setSelectedId (3, juce::dontSendNotification);
    smoothingBox.onChange = [this]
    {
        static constexpr float widths[] = {1.0f / 48.0f, 1.0f / 12.0f, 1.0f / 6.0f, 1.0f / 3.0f, 1.0f, 0.0f};
        const int id = smoothingBox.getSelectedId();
        if (id >= 1 && id <= 6)
            smoothingWidth = widths[id - 1];
        reprocessAllResults();
        updateCharts();
    };
    addAndMakeVisible (smoothingBox);

    phaseModeBox.addItem (utf8 (u8"위상: 도달시간 제거"), 1);
    phaseModeBox.addItem (utf8 (u8"위상: 원본"), 2);
    phaseModeBox.setSelectedId (1, juce::dontSendNotification);
    phaseModeBox.setTooltip (joinLines (
        {u8"도달시간 제거: 유닛이 멀리 있어서 생기는 위상 회전을 빼고, 그 유닛 자체의 위상만 봅니다.",
         u8"원본: 잰 그대로. 지연이 있으면 1/지연 Hz마다 한 바퀴씩 돌기 때문에 고역으로 갈수록 "
         u8"촘촘해집니다."}));
    phaseModeBox.onChange = [this]
    {
        reprocessAllResults();
        updateCharts();
    };
    addAndMakeVisible (phaseModeBox);

    outputBox.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.setTooltip (joinLines ({u8"테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.",
                                      u8"All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.",
                                      u8"채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."}));
    outputBox.onChange = [this]
    {
        const int id = outputBox.getSelectedId();
        outputIndex.store (id > 1 ? id - 2 : -1);
    };
    addAndMakeVisible (outputBox);

    zeroOffsetLabel.setText ("Zero Offset:", juce::dontSendNotification);
    zeroOffsetLabel.setColour (juce::Label::textColourId, juce::Colour (0xff4a6a90));
    addAndMakeVisible (zeroOffsetLabel);
    zeroOffsetSlider.setRange (-2000.0, 2000.0, 0.1);
    zeroOffsetSlider.setValue (0.0, juce::dontSendNotification);
    zeroOffsetSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 20);
    zeroOffsetSlider.onValueChange = [this] { updateCharts(); };
    addAndMakeVisible (zeroOffsetSlider);

    autoButton.onClick = [this]
    {
        if (results.empty())
            return;
        float m = 1.0e9f;
        for (const auto& [id, r] : results)
            if (r.delayMs < m)
                m = r.delayMs;
        setZeroOffset (m);
    };
    zeroButton.onClick = [this] { setZeroOffset (0.0); };
    addAndMakeVisible (autoButton);
    addAndMakeVisible (zeroButton);

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff34d399));
    loopbackLabel.setColour (juce::Label::textColourId, juce::Colour (0xff60a5fa));
    loopbackLabel.setFont (juce::Font (10.0f));
    loopbackLabel.setText ("Loopback: not calibrated (using driver latency)", juce::dontSendNotification);
    progressLabel.setColour (juce::Label::textColourId, juce::Colour (0xff4a6a90));
    addAndMakeVisible (statusLabel);
    addAndMakeVisible (loopbackLabel);
    addAndMakeVisible (progressLabel);

    channelViewport.setViewedComponent (&channelList, false);
    channelViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (channelViewport);

    referenceBox.onChange = [this]
    {
        const int id = referenceBox.getSelectedId();
        chosenReferenceId = (id >= 2 && id - 2 < referenceIds.size()) ? referenceIds[id - 2] : juce::String();
        updateDelayTable();
    };
    addAndMakeVisible (referenceBox);

    auto& header = delayTable.getHeader();
    header.addColumn ("Channel", 1, 120, 50, 200);
    header.addColumn ("Delay", 2, 70, 40, 100);
    header.addColumn ("vs Ref", 3, 70, 40, 100);
    header.addColumn ("SNR", 4, 50, 30, 80);
    header.addColumn (utf8 (u8"극성"), 5, 64, 40, 110);
    header.setColour (juce::TableHeaderComponent::backgroundColourId, juce::Colour (0xff0d1525));
    header.setColour (juce::TableHeaderComponent::textColourId, juce::Colour (0xff4a6a90));
    delayTable.setRowHeight (24);
    delayTable.setColour (juce::ListBox::backgroundColourId, juce::Colour (0xff0a1220));
    addAndMakeVisible (delayTable);

    adviceLabel.setColour (juce::Label::textColourId, juce::Colour (0xfffbbf24));
    adviceLabel.setJustificationType (juce::Justification::topLeft);
    adviceLabel.setFont (juce::Font (10.0f));
    adviceLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (adviceLabel);

    impulseChart.setMode (SweepChart::impulse);
    frequencyChart.setMode (SweepChart::frequency);
    phaseChart.setMode (SweepChart::phase);
    addAndMakeVisible (impulseChart);
    addAndMakeVisible (frequencyChart);
    addAndMakeVisible (phaseChart);

    for (const auto& info : sweepChannelTable)
        activeChannels.insert (info.id);
    rebuildChannelList();
    updateDelayTable();

    startTimer (500);
}

SweepPanel::~SweepPanel()
{
    handOverTimer.stopTimer();
    deactivate();
    channelViewport.setViewedComponent (nullptr, false);
}

//==============================================================================
juce::String SweepPanel::displayNameFor (const juce::String& id)
{
    if (auto* info = findChannel (id))
        return info->name;
    return id;
}

juce::Colour SweepPanel::getChannelColour (const juce::String& id) const
{
    if (auto it = pickedColours.find (id); it != pickedColours.end())
        return it->second;
    if (auto* info = findChannel (id))
        return juce::Colour (info->colour);
    return juce::Colour (0xffffffff);
}

juce::String SweepPanel::currentDeviceName() const
{
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
        return device->getName();
    return {};
}

//==============================================================================
void SweepPanel::startMeasurement (const juce::String& id)
{
    if (isBusy())
        return;

    currentId = id;

    // Build the sweep for the rate the device runs at now (it only reports it again on a restart).
    int largestBlock = 4096;
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        if (device->getCurrentSampleRate() > 0.0)
            sampleRate = device->getCurrentSampleRate();
        outputLatency = device->getOutputLatencyInSamples();
        inputLatency = device->getInputLatencyInSamples();
        largestBlock = juce::jmax (largestBlock, device->getCurrentBufferSizeSamples());
        for (auto size : device->getAvailableBufferSizes())
            largestBlock = juce::jmax (largestBlock, size);
    }

    static constexpr int lengthsMs[] = {500, 1000, 2000, 4000};
    const int lengthId = juce::jlimit (1, 4, lengthBox.getSelectedId());
    const int lengthMs = lengthsMs[lengthId - 1];
    logSweep = makeLogSweep (sampleRate, lengthMs, 20.0, 20000.0);

    targetLength = (int) (((double) lengthMs / 1000.0 + 0.5) * sampleRate);
    // Room for the block that crosses the target, however large the device makes its blocks.
    recording.assign ((size_t) (targetLength + largestBlock), 0.0f);
    recordedSamples = 0;
    recordedCount.store (0);
    playPosition = 0;
    sawNoInput.store (false);
    callbacksSeen.store (0);
    rateChangedWhileMeasuring.store (false);
    measurementStartMs = juce::Time::getMillisecondCounterHiRes();

    playing.store (true);
    measuring.store (true);
    engine.deviceManager.addAudioCallback (this);
    handOverTimer.startTimer (10);

    if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
        widgets.stateLabel->setText ("Measuring...", juce::dontSendNotification);
    statusLabel.setText (id == loopbackId ? juce::String ("Measuring loopback calibration...")
                                          : "Measuring: " + id,
                         juce::dontSendNotification);
}

void SweepPanel::audioDeviceIOCallbackWithContext (const float* const* inputChannelData, int numInputChannels,
                                                   float* const* outputChannelData, int numOutputChannels,
                                                   int numSamples, const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputChannels; ++ch)
        if (outputChannelData[ch] != nullptr)
            juce::FloatVectorOperations::clear (outputChannelData[ch], numSamples);

    if (!measuring.load (std::memory_order_acquire))
        return;
    callbacksSeen.fetch_add (1, std::memory_order_relaxed);

    if (playing.load())
    {
        const int out = outputIndex.load();
        const int length = (int) logSweep.sweep.size();
        int position = playPosition;
        for (int i = 0; i < numSamples && position < length; ++i, ++position)
        {
            const float x = logSweep.sweep[(size_t) position] * sweepGain;
            if (out < 0)
            {
                for (int ch = 0; ch < numOutputChannels; ++ch)
                    if (outputChannelData[ch] != nullptr)
                        outputChannelData[ch][i] = x;
            }
            else if (out < numOutputChannels && outputChannelData[out] != nullptr)
            {
                outputChannelData[out][i] = x;
            }
        }
        playPosition = position;
        if (position >= length)
            playing.store (false);
    }

    if (numInputChannels <= 0 || inputChannelData == nullptr || inputChannelData[0] == nullptr)
    {
        sawNoInput.store (true, std::memory_order_relaxed);
        return;
    }

    const int space = (int) recording.size() - recordedSamples;
    const int count = juce::jmin (numSamples, space);
    if (count > 0)
    {
        std::copy (inputChannelData[0], inputChannelData[0] + count, recording.begin() + recordedSamples);
        recordedSamples += count;
    }
    recordedCount.store (recordedSamples, std::memory_order_relaxed);

    if (recordedSamples >= targetLength && !playing.load())
    {
        measuring.store (false, std::memory_order_release);
        handOverPending.store (true, std::memory_order_release);
    }
}

void SweepPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    const double rate = device->getCurrentSampleRate();
    if (measuring.load() && std::abs (rate - logSweep.sampleRate) >= 0.5)
        rateChangedWhileMeasuring.store (true);
    if (rate > 0.0)
        sampleRate = rate;
    outputLatency = device->getOutputLatencyInSamples();
    inputLatency = device->getInputLatencyInSamples();
}

void SweepPanel::pollMeasurement()
{
    if (handOverPending.load (std::memory_order_acquire))
    {
        // The audio thread is done with the recording; once the callback is removed it is ours.
        engine.deviceManager.removeAudioCallback (this);
        handOverTimer.stopTimer();
        analyseRecording (currentId);
        handOverPending.store (false);
        return;
    }

    if (!measuring.load())
    {
        handOverTimer.stopTimer();
        return;
    }

    const double expectedMs = 1000.0 * targetLength / juce::jmax (1.0, sampleRate);
    if (juce::Time::getMillisecondCounterHiRes() - measurementStartMs < expectedMs + measurementMarginMs)
        return;

    if (sawNoInput.load() && recordedCount.load() == 0)
        finishWithError ("Measurement stopped: the audio device has no input channel. Connect the microphone "
                         "to input 1 and try again.",
                         "No input");
    else if (callbacksSeen.load() == 0)
        finishWithError ("Measurement stopped: the audio device is not running. Open a device on the Device "
                         "screen and try again.",
                         "No device");
    else
        finishWithError (
            "Measurement stopped: the recording did not complete in time. Check the audio device "
            "and try again.",
            "Failed");
}

void SweepPanel::finishWithError (const juce::String& text, const juce::String& rowText)
{
    measuring.store (false);
    playing.store (false);
    engine.deviceManager.removeAudioCallback (this);
    handOverTimer.stopTimer();
    playPosition = 0;
    if (auto widgets = getRowWidgets (currentId); widgets.stateLabel != nullptr)
        widgets.stateLabel->setText (rowText, juce::dontSendNotification);
    statusLabel.setText (text, juce::dontSendNotification);
}

void SweepPanel::deactivate()
{
    measuring.store (false);
    playing.store (false);
    engine.deviceManager.removeAudioCallback (this);
    playPosition = 0;
    statusLabel.setText ("Stopped", juce::dontSendNotification);
    // A recording that was already complete is still analysed by the hand-over timer.
    if (!handOverPending.load())
        handOverTimer.stopTimer();
}

void SweepPanel::timerCallback()
{
    if (measuring.load())
        progressLabel.setText ("Measuring " +
                                   (currentId == loopbackId
                                        ? juce::String ("loopback (connect output directly to input)")
                                        : currentId) +
                                   "...",
                               juce::dontSendNotification);
}

//==============================================================================
void SweepPanel::analyseRecording (const juce::String& id)
{
    auto& rec = analysisInput;
    rec.assign (recording.begin(), recording.begin() + recordedSamples);
    if (rec.size() < logSweep.sweep.size() || logSweep.sweep.empty())
        return;

    auto reject = [this, &id] (const juce::String& text, const juce::String& rowText)
    {
        if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
            widgets.stateLabel->setText (rowText, juce::dontSendNotification);
        statusLabel.setText (text, juce::dontSendNotification);
    };

    if (rateChangedWhileMeasuring.load())
        return reject (
            "The device's sample rate changed during the measurement: nothing stored. Measure again.",
            "Failed");

    float recordingPeak = 0.0f;
    for (auto x : rec)
        recordingPeak = std::max (recordingPeak, std::abs (x));
    if (!(recordingPeak >= silenceLevel))
        return reject ("No signal: the recording is silent. Check the connection, the output choice and the "
                       "volume: nothing stored.",
                       "No signal");

    const double rate = logSweep.sampleRate;
    const auto response = deconvolveSweep (rec, logSweep);
    if (!response.valid || response.ir.empty())
        return reject ("The recording could not be analysed: nothing stored. Measure again.", "Failed");

    const auto& h = response.ir;
    const int t = (int) h.size();
    const int F = response.peakIndex;
    const double P = response.peakPosition;
    const int L = juce::jmax (1, (int) logSweep.sweep.size());
    const float arrivalMs = (float) ((P - (L - 1)) * 1000.0 / rate);

    // The response before the earliest possible arrival holds only noise (the harmonic products of the
    // sweep lie less than a quarter of the sweep before the arrival).
    const int noiseEnd = juce::jlimit (0, t, (int) (0.6 * (L - 1)));
    double noiseSum = 0.0;
    for (int i = 0; i < noiseEnd; ++i)
        noiseSum += (double) h[(size_t) i] * h[(size_t) i];
    const float noiseRms = noiseEnd > 0 ? (float) std::sqrt (noiseSum / noiseEnd) : 0.0f;
    const float peakMagnitude = std::abs (h[(size_t) F]);
    if (!(peakMagnitude > minimumPeakToNoise * noiseRms) || !std::isfinite (peakMagnitude))
        return reject (
            "Signal too weak: no clear arrival above the noise. Check the connection and raise the "
            "volume: nothing stored.",
            "Too weak");

    if (id == loopbackId)
    {
        const float halfSampleMs = (float) (500.0 / rate);
        if (!(arrivalMs >= -halfSampleMs && arrivalMs <= maximumLoopbackMs))
            return reject ("Loopback latency " + juce::String (arrivalMs, 3) +
                               "ms is outside 0-500 ms: calibration not stored. Connect the output directly "
                               "to the input and try again.",
                           "Failed");

        loopback.calibrated = true;
        loopback.loopbackMs = juce::jmax (0.0f, arrivalMs);
        loopback.sampleRate = rate;
        loopback.deviceName = currentDeviceName();
        loopbackLabel.setText ("Loopback: " + juce::String (loopback.loopbackMs, 3) + "ms (calibrated)",
                               juce::dontSendNotification);
        statusLabel.setText ("Calibration complete: " + juce::String (loopback.loopbackMs, 3) + "ms",
                             juce::dontSendNotification);
        return;
    }

    Measurement m;
    m.sampleRate = rate;

    const int pre = (int) (rate * 0.005);
    const int post = (int) (rate * 0.25);
    const int start = std::max (0, F - pre);
    const int end = std::min (F + post, t);
    m.ir.assign (h.begin() + start, h.begin() + end);
    const int k = F - start;

    // Polarity: the largest opposite-signed sample from 1 ms before to 2 ms after the peak.
    const float p = m.ir[(size_t) k];
    float opposite = 0.0f;
    const int from = std::max (0, k - (int) (rate * 0.001));
    const int to = std::min (k + (int) (rate * 0.002), (int) m.ir.size());
    for (int i = from; i < to; ++i)
        if ((m.ir[(size_t) i] > 0.0f) != (p > 0.0f))
            opposite = std::max (opposite, std::abs (m.ir[(size_t) i]));
    m.polarityPositive = p >= 0.0f;
    m.confidence = std::abs (p) > 1.0e-12f ? 1.0f - opposite / std::abs (p) : 0.0f;

    float largest = 0.0f;
    for (auto x : m.ir)
        largest = std::max (largest, std::abs (x));
    if (largest > 0.0f)
        for (auto& x : m.ir)
            x /= largest;

    float latencyMs;
    if (loopback.calibrated && std::abs (loopback.sampleRate - rate) < 0.5 &&
        loopback.deviceName == currentDeviceName())
        latencyMs = loopback.loopbackMs;
    else
        latencyMs = (float) ((outputLatency + inputLatency) * 1000.0 / rate);
    m.delayMs = arrivalMs - latencyMs;

    const int nStart = k + (int) (rate * 0.02);
    if (nStart >= (int) m.ir.size())
        m.snrDb = 0.0f;
    else
    {
        double sum = 0.0;
        for (size_t i = (size_t) nStart; i < m.ir.size(); ++i)
            sum += (double) m.ir[i] * m.ir[i];
        const float rms = (float) std::sqrt (sum / (double) (m.ir.size() - (size_t) nStart));
        m.snrDb = 20.0f * std::log10 (std::abs (m.ir[(size_t) k]) / (rms + 1.0e-10f));
    }

    // Frequency response of the windowed impulse, faded in over 5 ms and out over 62.5 ms.
    std::vector<float> x (m.ir);
    const int n = (int) x.size();
    const int nIn = std::min (n / 8, pre);
    for (int i = 0; i < nIn; ++i)
        x[(size_t) i] *= 0.5f * (1.0f - std::cos (juce::MathConstants<float>::pi * (float) i / (float) nIn));
    const int nOut = std::min (n / 4, post / 4);
    for (int j = 0; j < nOut; ++j)
        x[(size_t) (n - nOut + j)] *=
            0.5f * (1.0f + std::cos (juce::MathConstants<float>::pi * (float) j / (float) nOut));

    const int order = juce::jmax (0, (int) std::round (std::log2 ((double) t)));
    if (responseFft == nullptr || responseFft->getSize() != (1 << order))
        responseFft = std::make_unique<juce::dsp::FFT> (order);
    auto& buffer = responseBuffer;
    if (buffer.size() != (size_t) (2 * t))
        buffer.assign ((size_t) (2 * t), 0.0f);
    else
        std::fill (buffer.begin(), buffer.begin() + t, 0.0f); // the input half; the rest is only written
    std::copy (x.begin(), x.begin() + std::min (n, t), buffer.begin());
    responseFft->performRealOnlyForwardTransform (buffer.data(), true);
    const int half = t / 2;
    m.magDb.resize ((size_t) half + 1);
    m.phaseDeg.resize ((size_t) half + 1);
    for (int j = 0; j <= half; ++j)
    {
        const float re = buffer[(size_t) (2 * j)], im = buffer[(size_t) (2 * j + 1)];
        m.magDb[(size_t) j] = 20.0f * std::log10 (std::sqrt (re * re + im * im) + 1.0e-10f);
        m.phaseDeg[(size_t) j] = std::atan2 (im, re) * 180.0f / juce::MathConstants<float>::pi;
    }

    m.peakInWindowMs = (float) ((P - start) * 1000.0 / rate);
    removeDelayFromPhase (m.phaseDeg, rate, m.peakInWindowMs);

    const int j1k = juce::jlimit (0, half, (int) (1000.0 / (rate * 0.5 / std::max (half, 1))));
    MicCalibration::instance().applyToSpectrum (m.magDb, rate);
    const float reference = m.magDb[(size_t) j1k];
    for (auto& v : m.magDb)
        v -= reference;

    if (!std::isfinite (m.snrDb) || !std::isfinite (m.delayMs))
        return reject ("The measurement gave no usable result: nothing stored. Measure again.", "Failed");

    storeChannelResult (id, std::move (m));
}

void SweepPanel::storeChannelResult (const juce::String& id, Measurement m)
{
    applyDisplayProcessing (m);
    m.visible = true;
    auto& stored = results[id] = std::move (m);

    if (auto widgets = getRowWidgets (id); widgets.stateLabel != nullptr)
    {
        widgets.stateLabel->setText (juce::String (stored.delayMs, 2) + "ms / SNR " +
                                         juce::String (stored.snrDb, 1) + "dB",
                                     juce::dontSendNotification);
        widgets.showButton->setToggleState (true, juce::dontSendNotification);
        widgets.showButton->setButtonText ("Show");
    }

    updateCharts();
    updateDelayTable();
    statusLabel.setText ("Done: " + id + " (" + juce::String (stored.delayMs, 2) + "ms)",
                         juce::dontSendNotification);

    if (onChannelMeasured)
    {
        // Copies: the listener may cause the stored record to change.
        const auto ir = stored.ir;
        const auto mag = stored.dispMagDb;
        const auto phase = stored.dispPhaseDeg;
        onChannelMeasured (ir, stored.sampleRate, mag, phase);
    }
}

//==============================================================================
void SweepPanel::smoothMagnitude (std::vector<float>& curve, float widthOct) const
{
    if (widthOct > 0.0f && curve.size() >= 4)
    {
        smoothFractionalOctave (curve, sampleRate, widthOct);
        curve[0] = curve[1];
    }
}

void SweepPanel::applyDisplayProcessing (Measurement& m) const
{
    m.dispMagDb = m.magDb;
    m.dispPhaseDeg = m.phaseDeg;
    if (phaseModeBox.getSelectedId() == 2)
    {
        removeDelayFromPhase (m.dispPhaseDeg, m.sampleRate, -m.peakInWindowMs);
        smoothMagnitude (m.dispMagDb, smoothingWidth);
    }
    else if (smoothingWidth > 0.0f)
    {
        smoothMagnitude (m.dispMagDb, smoothingWidth);
        smoothPhase (m.dispPhaseDeg, m.sampleRate, smoothingWidth, nullptr);
    }
}

void SweepPanel::reprocessAllResults()
{
    for (auto& [id, m] : results)
        applyDisplayProcessing (m);
}

void SweepPanel::updateCharts()
{
    impulseChart.clearTraces();
    frequencyChart.clearTraces();
    phaseChart.clearTraces();
    const float off = (float) zeroOffsetSlider.getValue();

    float lo = 1.0e9f, hi = -1.0e9f;
    bool anyVisible = false;
    for (const auto& [id, r] : results)
    {
        const auto colour = getChannelColour (id).getARGB();
        const auto name = displayNameFor (id);

        if (!r.ir.empty())
        {
            const int peak = indexOfLargestMagnitude (r.ir);
            SweepChart::Trace trace{{}, r.ir, colour, name, r.visible};
            trace.x.resize (r.ir.size());
            const float msPerSample = (float) (1000.0 / r.sampleRate);
            for (size_t i = 0; i < r.ir.size(); ++i)
                trace.x[i] = (float) ((int) i - peak) * msPerSample + (r.delayMs - off);
            impulseChart.setTrace (id, std::move (trace));
        }

        auto curveTrace = [&] (const std::vector<float>& curve)
        {
            const size_t n = curve.size();
            const float binHz = (float) (r.sampleRate * 0.5 / (double) std::max<size_t> (n - 1, 1));
            SweepChart::Trace trace{{}, {}, colour, name, r.visible};
            trace.x.resize (n - 1);
            trace.y.assign (curve.begin() + 1, curve.end());
            for (size_t j = 1; j < n; ++j)
                trace.x[j - 1] = (float) j * binHz;
            return trace;
        };
        if (!r.dispMagDb.empty())
            frequencyChart.setTrace (id, curveTrace (r.dispMagDb));
        if (!r.dispPhaseDeg.empty())
            phaseChart.setTrace (id, curveTrace (r.dispPhaseDeg));

        if (r.visible)
        {
            anyVisible = true;
            lo = std::min (lo, r.delayMs - off);
            hi = std::max (hi, r.delayMs - off);
        }
    }
    if (anyVisible)
        impulseChart.ensureVisible (lo, hi);
}

//==============================================================================
void SweepPanel::updateDelayTable()
{
    tableModel.rows.clear();
    const auto remembered = chosenReferenceId;

    referenceBox.clear (juce::dontSendNotification);
    referenceBox.addItem ("Auto (min delay)", 1);
    referenceIds.clear();
    for (const auto& [id, r] : results)
    {
        referenceBox.addItem (displayNameFor (id), referenceIds.size() + 2);
        referenceIds.add (id);
    }

    const int rememberedIndex = remembered.isEmpty() ? -1 : referenceIds.indexOf (remembered);
    if (rememberedIndex >= 0)
        referenceBox.setSelectedId (rememberedIndex + 2, juce::dontSendNotification);
    else
    {
        referenceBox.setSelectedId (1, juce::dontSendNotification);
        chosenReferenceId = {};
    }

    if (results.empty())
    {
        delayTable.updateContent();
        delayTable.repaint();
        return;
    }

    float referenceDelay = 1.0e9f;
    juce::String referenceRow;
    if (chosenReferenceId.isEmpty())
    {
        for (const auto& [id, r] : results)
            if (r.delayMs < referenceDelay)
            {
                referenceDelay = r.delayMs;
                referenceRow = id;
            }
    }
    else
    {
        referenceRow = chosenReferenceId;
        referenceDelay = results.at (chosenReferenceId).delayMs;
    }

    float furthestDelay = -1.0e9f;
    juce::String furthestId;
    for (const auto& [id, r] : results)
        if (r.delayMs > furthestDelay)
        {
            furthestDelay = r.delayMs;
            furthestId = id;
        }

    juce::String advice;
    for (const auto& [id, r] : results)
    {
        TableModel::Row row;
        row.id = id;
        row.name = displayNameFor (id);
        row.delayText = juce::String (r.delayMs, 2) + "ms";
        row.isRef = id == referenceRow;
        if (row.isRef)
            row.relativeText = "Ref";
        else
        {
            const float relative = r.delayMs - referenceDelay;
            row.relativeText = (relative >= 0.0f ? "+" : "") + juce::String (relative, 2) + "ms";
        }
        row.snrText = juce::String (r.snrDb, 1);
        row.polarityCertain = r.confidence > 0.25f;
        row.polarityPositive = r.polarityPositive;
        row.polarityText = !row.polarityCertain ? utf8 (u8"판정 불가")
                           : r.polarityPositive ? utf8 (u8"정상")
                                                : utf8 (u8"역상");
        row.colour = getChannelColour (id).getARGB();
        tableModel.rows.push_back (row);

        const float diff = furthestDelay - r.delayMs;
        if (diff > 0.1f)
            advice << row.name << ": add +" << juce::String (diff, 2) << "ms DSP delay\n";
    }
    if (advice.isNotEmpty() && furthestId.isNotEmpty())
        advice << "(" << displayNameFor (furthestId) << " is furthest -- leave it at 0ms)";

    adviceLabel.setText (advice.trimEnd(), juce::dontSendNotification);
    delayTable.updateContent();
    delayTable.repaint();
}

void SweepPanel::putMeasurement (const juce::String& id, Measurement m)
{
    results[id] = std::move (m);
    updateCharts();
    updateDelayTable();
}

std::vector<ChannelResult> SweepPanel::getResults() const
{
    std::vector<ChannelResult> list;
    for (const auto& [id, r] : results)
    {
        if (r.magDb.empty() || r.phaseDeg.empty())
            continue;
        ChannelResult c;
        c.id = id;
        c.name = displayNameFor (id);
        c.colour = getChannelColour (id);
        c.ir = r.ir;
        c.magDb = r.magDb;
        c.phaseDeg = r.phaseDeg;
        c.sampleRate = r.sampleRate;
        c.delayMs = r.delayMs;
        c.snrDb = r.snrDb;
        c.polarityPositive = r.polarityPositive;
        c.polarityCertain = r.confidence > 0.25f;
        list.push_back (std::move (c));
    }
    return list;
}

void SweepPanel::setResults (const std::vector<ChannelResult>& list)
{
    results.clear();
    for (const auto& r : list)
    {
        Measurement m;
        m.ir = r.ir;
        m.magDb = m.dispMagDb = r.magDb;
        m.phaseDeg = m.dispPhaseDeg = r.phaseDeg;
        // A record without a usable sample rate (a damaged file) gets the program's default rate, so that
        // its curves can be placed on the frequency axis at all.
        m.sampleRate = (std::isfinite (r.sampleRate) && r.sampleRate > 0.0) ? r.sampleRate : 48000.0;
        m.delayMs = r.delayMs;
        m.snrDb = r.snrDb;
        m.polarityPositive = r.polarityPositive;
        m.confidence = r.polarityCertain ? 1.0f : 0.0f;
        m.peakInWindowMs =
            m.ir.empty() ? 0.0f : (float) (indexOfLargestMagnitude (m.ir) * 1000.0 / m.sampleRate);
        m.visible = true;
        results[r.id] = std::move (m);
    }
    reprocessAllResults();
    updateCharts();
    updateDelayTable();
}

//==============================================================================
void SweepPanel::setChannels (const ActiveChannelSet& channels)
{
    activeChannels = channels;
    rebuildChannelList();
}

SweepPanel::RowWidgets SweepPanel::getRowWidgets (const juce::String& id) const
{
    if (auto it = rowWidgets.find (id); it != rowWidgets.end())
        return it->second;
    return {};
}

void SweepPanel::rebuildChannelList()
{
    channelList.removeAllChildren();
    channelRows.clear();
    rowWidgets.clear();
    allOnButton.reset();
    allOffButton.reset();

    int y = 4;
    for (const auto& info : sweepChannelTable)
    {
        const juce::String id (info.id);
        if (activeChannels.count (id) == 0)
            continue;

        auto row = std::make_unique<ChannelRow>();
        row->setBounds (4, y, 152, 58);
        y += 62;

        row->swatch.setColour (juce::TextButton::buttonColourId, getChannelColour (id));
        row->swatch.setBounds (4, 2, 14, 14);
        row->swatch.onClick = [this, id, swatch = &row->swatch] { openColourPicker (id, *swatch); };

        row->name.setText (info.name, juce::dontSendNotification);
        row->name.setColour (juce::Label::textColourId, juce::Colour (0xffc0d0e8));
        row->name.setFont (juce::Font (10.0f));
        row->name.setBounds (18, 2, 130, 16);

        row->state.setText ("Idle", juce::dontSendNotification);
        row->state.setColour (juce::Label::textColourId, juce::Colour (0xff4a6a90));
        row->state.setFont (juce::Font (9.0f));
        row->state.setBounds (18, 18, 80, 12);

        row->measure.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff30d158));
        row->measure.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff30d158));
        row->measure.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
        row->measure.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        row->measure.setBounds (4, 32, 70, 22);
        row->measure.onClick = [this, id] { startMeasurement (id); };

        auto& show = row->show;
        show.setClickingTogglesState (false);
        show.setToggleState (true, juce::dontSendNotification);
        show.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff1a2a1a));
        show.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0a1a0a));
        show.setColour (juce::TextButton::textColourOffId, getChannelColour (id));
        show.setBounds (78, 32, 76, 22);
        show.onClick = [this, id, button = &show]
        {
            const bool s = button->getToggleState();
            button->setToggleState (!s, juce::dontSendNotification);
            button->setButtonText (s ? "Hide" : "Show");
            if (auto it = results.find (id); it != results.end())
            {
                it->second.visible = !s;
                impulseChart.setTraceVisible (id, !s);
                frequencyChart.setTraceVisible (id, !s);
                phaseChart.setTraceVisible (id, !s);
            }
        };

        for (juce::Component* c :
             {(juce::Component*) &row->swatch, (juce::Component*) &row->name, (juce::Component*) &row->state,
              (juce::Component*) &row->measure, (juce::Component*) &row->show})
            row->addAndMakeVisible (c);

        rowWidgets[id] = {&row->state, &row->measure, &row->show, &row->swatch};
        channelList.addAndMakeVisible (row.get());
        channelRows.push_back (std::move (row));
    }

    allOnButton = std::make_unique<juce::TextButton> ("All ON");
    allOffButton = std::make_unique<juce::TextButton> ("All OFF");
    allOnButton->setBounds (4, y, 72, 22);
    allOffButton->setBounds (80, y, 76, 22);
    allOnButton->onClick = [this] { setAllVisible (true); };
    allOffButton->onClick = [this] { setAllVisible (false); };
    channelList.addAndMakeVisible (allOnButton.get());
    channelList.addAndMakeVisible (allOffButton.get());
    channelList.setSize (160, y + 30);
}

void SweepPanel::setAllVisible (bool visible)
{
    for (auto& [id, r] : results)
    {
        r.visible = visible;
        impulseChart.setTraceVisible (id, visible);
        frequencyChart.setTraceVisible (id, visible);
        phaseChart.setTraceVisible (id, visible);
    }
    for (auto& [id, widgets] : rowWidgets)
        widgets.showButton->setToggleState (visible, juce::dontSendNotification);
}

void SweepPanel::resetResults()
{
    results.clear();
    for (auto& [id, widgets] : rowWidgets)
        widgets.stateLabel->setText ("Idle", juce::dontSendNotification);
    for (auto* chart : {&impulseChart, &frequencyChart, &phaseChart})
    {
        chart->clearTraces();
        chart->repaint();
    }
    updateDelayTable();
    // The advice belongs to the results that are gone.
    adviceLabel.setText ({}, juce::dontSendNotification);
}

void SweepPanel::setZeroOffset (double value)
{
    zeroOffsetSlider.setValue (value, juce::sendNotificationAsync);
    updateCharts();
}

//==============================================================================
void SweepPanel::openColourPicker (const juce::String& id, juce::Component& swatch)
{
    pickingId = id;
    auto selector = std::make_unique<juce::ColourSelector> (juce::ColourSelector::showColourAtTop |
                                                                juce::ColourSelector::showSliders |
                                                                juce::ColourSelector::showColourspace,
                                                            4, 4);
    selector->setCurrentColour (getChannelColour (id), juce::dontSendNotification);
    selector->setSize (260, 300);
    selector->addChangeListener (this);
    juce::CallOutBox::launchAsynchronously (std::move (selector), swatch.getScreenBounds(), nullptr);
}

void SweepPanel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* selector = dynamic_cast<juce::ColourSelector*> (source);
    if (selector == nullptr || pickingId.isEmpty())
        return;
    const auto colour = selector->getCurrentColour().withAlpha ((juce::uint8) 0xff);
    pickedColours[pickingId] = colour;
    if (auto widgets = getRowWidgets (pickingId); widgets.swatch != nullptr)
    {
        widgets.swatch->setColour (juce::TextButton::buttonColourId, colour);
        widgets.showButton->setColour (juce::TextButton::textColourOffId, colour);
    }
    updateCharts();
    updateDelayTable();
}

//==============================================================================
void SweepPanel::resized()
{
    auto area = getLocalBounds().reduced (4);

    auto top = area.removeFromTop (28);
    auto cell = [&top] (juce::Component* c, int width)
    {
        auto r = top.removeFromLeft (std::min (width, top.getWidth()));
        if (c != nullptr)
            c->setBounds (r.reduced (1));
    };
    cell (&resetButton, 60);
    cell (nullptr, 4);
    cell (&calibrateButton, 120);
    cell (nullptr, 8);
    cell (&lengthBox, 80);
    cell (&smoothingBox, 90);
    cell (&phaseModeBox, 150);
    cell (nullptr, 4);
    cell (&outputBox, 80);
    cell (nullptr, 8);
    cell (&zeroOffsetLabel, 80);
    cell (&zeroOffsetSlider, 120);
    cell (&autoButton, 50);
    cell (&zeroButton, 30);

    area.removeFromTop (2);
    auto statusRow = area.removeFromTop (18);
    statusLabel.setBounds (statusRow.removeFromLeft (220));
    loopbackLabel.setBounds (statusRow.removeFromLeft (240));
    progressLabel.setBounds (statusRow);

    area.removeFromTop (2);
    const int v = area.getHeight();
    auto left = area.removeFromLeft (168);
    channelViewport.setBounds (left.removeFromTop (std::max (0, v - 220)));
    left.removeFromTop (4);
    referenceBox.setBounds (left.removeFromTop (24));
    left.removeFromTop (4);
    delayTable.setBounds (left.removeFromTop (140));
    adviceLabel.setBounds (left.removeFromTop (52));

    area.removeFromLeft (4);
    const int chartHeight = (v - 4) / 3;
    impulseChart.setBounds (area.removeFromTop (chartHeight));
    area.removeFromTop (2);
    frequencyChart.setBounds (area.removeFromTop (chartHeight));
    area.removeFromTop (2);
    phaseChart.setBounds (area);
}

void SweepPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff080e18));
}

/*
 * Runs a distortion sweep from button press to displayed result. startSweep clears the old result,
 * starts the measurement, then the audio callback and a polling timer; the callback only passes
 * blocks to the measurement. When the recording is complete, handOver detaches the callback, takes
 * the samples and posts analyseSweep to the message loop, which fills the chart and the texts.
 * Stopping early goes through deactivate, which still hands over a recording that was already
 * complete. The running flag decides whether the button starts or stops, and the generation number
 * decides whether a posted analysis still counts.
 */
#include "panels/verify/DistortionPanel.h"

#include "app/UiHelpers.h"
#include "engine/AudioEngine.h"

#include <cmath>

namespace
{
juce::String ko (const char* text)
{
    return juce::String::fromUTF8 (text);
}

// Pads on the left to eight characters, so the table columns line up in the monospaced font;
// longer text is not cut.
juce::String cell (const juce::String& text)
{
    return text.paddedLeft (' ', 8);
}

/** A frequency as whole hertz; "-" for a value that is not a finite frequency an analysis can give. */
juce::String wholeHz (double hz)
{
    // The magnitude limit keeps the cast below within the range of a 64-bit integer. The cast
    // drops the fraction, so 63.9 shows as 63.
    if (!std::isfinite (hz) || std::abs (hz) > 1.0e9)
        return "-";
    return juce::String ((juce::int64) hz);
}
} // namespace

DistortionPanel::DistortionPanel (AudioEngine& e) : MeasurementScreen (e)
{
    chart = std::make_unique<DistortionChart>();
    addAndMakeVisible (*chart);

    lengthBox.addItem ("1s", 1);
    lengthBox.addItem ("2s", 2);
    lengthBox.addItem ("4s", 3);
    lengthBox.setSelectedId (2, juce::dontSendNotification);

    levelBox.addItem ("-20 dBFS", 1);
    levelBox.addItem ("-12 dBFS", 2);
    levelBox.addItem ("-6 dBFS", 3);
    levelBox.setSelectedId (2, juce::dontSendNotification);
    levelBox.onChange = [this]
    { measurement.amplitude.store (DistortionSweepMeasurement::amplitudeForId (levelBox.getSelectedId())); };
    // The default was selected without a notification, so the handler is called by hand once to
    // give the measurement the amplitude that the box shows.
    levelBox.onChange();

    outputBox.setTooltip (ko ("테스트 신호를 인터페이스의 어느 출력으로 내보낼지 고릅니다.\n"
                              "All = 모든 출력으로 동시에. 1~8 = 그 출력 하나로만.\n"
                              "채널을 하나씩 재려면 그 스피커가 연결된 출력 번호를 고르세요."));
    outputBox.addItem ("Out: All", 1);
    for (int i = 1; i <= 8; ++i)
        outputBox.addItem ("Out: " + juce::String (i), i + 1);
    outputBox.setSelectedId (1, juce::dontSendNotification);
    outputBox.onChange = [this]
    {
        const int id = outputBox.getSelectedId();
        // Item ids are one above the output number shown, and the stored index is zero-based:
        // "Out: 1" has id 2 and stores 0, "Out: 8" has id 9 and stores 7. Id 1, all outputs,
        // stores -1.
        measurement.outputIndex.store (id > 1 ? id - 2 : -1);
    };

    styleStartStopButton (startButton);
    startButton.onClick = [this] { startSweep(); };

    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    statusLabel.setFont (juce::Font (11.5f));
    statusLabel.setJustificationType (juce::Justification::topLeft);
    statusLabel.setText (
        ko ("측정 레벨은 실제 청취 음량 근처로 두세요 — 왜율은 레벨에 따라 크게 달라집니다."),
        juce::dontSendNotification);
    headlineLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    headlineLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    tableLabel.setColour (juce::Label::textColourId, juce::Colour (0xff9a9aa2));
    tableLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), "Regular", 11.5f));
    tableLabel.setJustificationType (juce::Justification::topLeft);

    addAndMakeVisibleAll (
        {&startButton, &lengthBox, &levelBox, &outputBox, &statusLabel, &headlineLabel, &tableLabel});
}

// deactivate returns at once when no measurement is running, so stopListening is called separately
// to make sure that the audio callback is detached before the members go. An analysis posted from
// here finds its SafePointer empty and does nothing.
DistortionPanel::~DistortionPanel()
{
    deactivate();
    stopListening();
}

void DistortionPanel::resized()
{
    auto area = getLocalBounds().reduced (6);
    auto top = area.removeFromTop (juce::jmin (38, area.getHeight()));
    placeLeft (top, startButton, 110);
    placeLeft (top, lengthBox, 80);
    placeLeft (top, levelBox, 110);
    placeLeft (top, outputBox, 100);
    // The headline takes whatever width the controls leave in the top row.
    headlineLabel.setBounds (top.reduced (6, 2));

    area.removeFromTop (juce::jmin (4, area.getHeight()));
    // The notes are three lines (the second one long): room for them to wrap instead of being squeezed.
    auto bottom = area.removeFromBottom (juce::jmin (52 + notesHeight, area.getHeight())).reduced (4, 0);
    // The bottom strip is 52 px for the three table lines plus notesHeight for the notes, 116 px
    // in all; the chart gets the rest. In a low window the strip is served first and the chart
    // shrinks.
    tableLabel.setBounds (bottom.removeFromTop (juce::jmin (52, bottom.getHeight())));
    statusLabel.setBounds (bottom);
    area.removeFromBottom (juce::jmin (4, area.getHeight()));
    chart->setBounds (area);
}

juce::AudioIODevice* DistortionPanel::openDevice() const
{
    return engine.deviceManager.getCurrentAudioDevice();
}

void DistortionPanel::startSweep()
{
    // While a sweep runs, the same button acts as stop.
    if (running)
    {
        deactivate();
        return;
    }

    const int durationMs = DistortionSweepMeasurement::lengthMsForId (lengthBox.getSelectedId());
    const int output = measurement.outputIndex.load();
    // Without an open device the last known rate stays in use, 48 kHz at first, and the check of
    // the chosen output is skipped.
    if (auto* device = openDevice())
    {
        sampleRate = device->getCurrentSampleRate();
        const auto active = device->getActiveOutputChannels();
        if (output >= 0 && !active[output])
        {
            // Playing nothing, or another speaker, would pass for a measurement of this output.
            statusLabel.setText (
                "Out: " + juce::String (output + 1) +
                    ko (" 은(는) 장치에서 켜져 있지 않습니다 — Device 화면에서 그 출력을 켜거나 "
                        "다른 출력을 고르세요."),
                juce::dontSendNotification);
            resetStartButton();
            return;
        }
    }

    // The measurement is started before the callback is attached below, so the first audio block
    // already meets the new sweep. The refusal above returns before this point and therefore
    // leaves the previous result on screen.
    measurement.start (sampleRate, durationMs);
    chart->setResult ({});
    // Clearing the result here also makes sessionRecord report nothing until the new analysis has
    // succeeded.
    result = {};
    headlineLabel.setText ({}, juce::dontSendNotification);
    tableLabel.setText ({}, juce::dontSendNotification);
    statusLabel.setText (ko ("측정 중... 차 안에서 조용히 해주세요."), juce::dontSendNotification);
    running = true;

    startListening();
    showRunning (startButton, true, "Start Sweep");
    startTimer (200);
}

void DistortionPanel::resetStartButton()
{
    showRunning (startButton, false, "Start Sweep");
}

// Does nothing unless a measurement is running, so repeated calls are harmless. The measurement is
// stopped before completeness is tested, so the test sees its final state. handOver reads the
// generation after that stop, so the posted analysis is still accepted unless a new sweep begins
// first.
void DistortionPanel::deactivate()
{
    if (!running)
        return;
    running = false;
    measurement.stop();
    if (measurement.isComplete())
        handOver(); // a recording that was complete is still analysed
    stopListening();
    stopTimer();
    resetStartButton();
}

void DistortionPanel::timerCallback()
{
    // Completion is tested before progress, so a finished recording is handed over instead of
    // getting another percentage. The running flag stays set until analyseSweep clears it.
    if (measurement.isComplete())
    {
        handOver();
        return;
    }
    if (measurement.isRecording.load())
        statusLabel.setText (ko ("측정 중... ") + juce::String (measurement.progressPercent()) + "%",
                             juce::dontSendNotification);
}

void DistortionPanel::handOver()
{
    // The audio thread stopped writing when it raised the flag; once the callback is gone the recording is
    // ours to take.
    stopListening();
    const unsigned generation = measurement.getGeneration();
    auto recording = measurement.takeRecording();
    // Posting lets the current timer or button handler return before the analysis runs on the
    // message thread. The samples move into the closure, so they no longer depend on the
    // measurement's buffer, and the SafePointer covers a panel deleted in the meantime.
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<DistortionPanel> (this), generation,
         recording = std::move (recording)]
        {
            if (safeThis != nullptr)
                safeThis->analyseSweep (generation, recording);
        });
}

void DistortionPanel::analyseSweep (unsigned generation, const std::vector<float>& recording)
{
    if (generation != measurement.getGeneration())
        return; // a newer measurement has started since this recording was handed over

    // Reached on success and on failure alike, so the button returns to its start state whatever
    // the analysis finds.
    running = false;
    stopTimer();
    resetStartButton();

    bool deconvolved = false;
    auto analysed = DistortionSweepMeasurement::analyse (recording, measurement.getSweep(), deconvolved);
    // On this path the result stays the empty one set by startSweep, and the chart keeps its hint.
    // A recording that deconvolves but gives no valid result goes on to refreshSummary, which
    // shows a different message.
    if (!deconvolved)
    {
        statusLabel.setText (ko ("측정 실패 — 마이크 입력이 없거나 신호가 너무 약합니다."),
                             juce::dontSendNotification);
        return;
    }

    result = std::move (analysed);
    chart->setResult (result);
    refreshSummary();
}

// Works from the given result alone, without touching the panel. A firstStrongHz of zero or less
// means that no point was strong enough, which changes the headline, the table filter and the band
// note together.
DistortionPanel::Summary DistortionPanel::summarise (const DistortionSweepResult& r)
{
    Summary s;
    const bool hasStrongPoint = r.firstStrongHz > 0.0f;

    if (hasStrongPoint)
    {
        s.headline = ko ("최대 THD (사용 대역) ") + juce::String (r.worstThdPct, 2) + "% @ " +
                     wholeHz (r.worstThdHz) + " Hz";
        if (r.worstRubPct > 0.0f)
            s.headline << "      Rub&Buzz " << juce::String (r.worstRubPct, 2) << "% @ "
                       << wholeHz (r.worstRubHz) << " Hz";
    }
    else
    {
        // Without a point near the speaker's full output there are no representative values: 0.00 % here
        // would read as a perfect speaker.
        s.headline = ko ("최대 THD: 대표값 없음 — 유닛이 제 출력을 내는 측정점이 분석 구간에 없습니다");
    }

    // Each row heading is padded to seven characters, so the eight-character cells that follow
    // start in the same column.
    juce::String hz ("Hz     "), thd ("THD%   "), rub ("Rub%   ");
    for (double centre : {31.5, 63.0, 125.0, 250.0, 500.0, 1000.0, 2000.0, 4000.0})
    {
        int nearest = -1;
        double best = 1e9;
        // Linear search for the closest measured point; on a tie the lower index wins. With no
        // frequencies at all, nearest stays -1 and the cell becomes "-".
        for (size_t i = 0; i < r.freqs.size(); ++i)
            if (std::abs (r.freqs[i] - centre) < best)
            {
                best = std::abs (r.freqs[i] - centre);
                nearest = (int) i;
            }
        // The nearest point must lie within a quarter of the centre, so 1 kHz accepts a point less
        // than 250 Hz away. Centres below the first strong frequency are blanked too: with
        // firstStrongHz at 80, the 31.5 and 63 columns show "-". The lookups below need thdPct and
        // rubBuzzPct to be as long as freqs.
        const bool hasData =
            nearest >= 0 && best < 0.25 * centre && (r.firstStrongHz <= 0.0f || centre >= r.firstStrongHz);
        hz << cell (centre < 1000.0 ? juce::String ((int) centre)
                                    : juce::String ((int) (centre / 1000.0)) + "k");
        thd << cell (hasData ? juce::String (r.thdPct[(size_t) nearest], 2) : juce::String ("-"));
        rub << cell (hasData ? juce::String (r.rubBuzzPct[(size_t) nearest], 2) : juce::String ("-"));
    }
    s.table = hz + "\n" + thd + "\n" + rub;

    juce::String band = hasStrongPoint
                            ? ko ("대표값 기준 대역 ") + wholeHz (r.firstStrongHz) +
                                  ko (" Hz 이상 (유닛이 제 출력을 내는 구간)")
                            : ko ("대표값 기준 대역 없음 — 기본파가 최대치의 10 dB 안에 드는 점이 ") +
                                  wholeHz (r.lastHz) +
                                  ko (" Hz 이하에 없습니다 (고음 유닛이면 분석 구간 밖입니다)");
    juce::String shown =
        ko ("표시 구간 ") + wholeHz (r.firstHz) + " ~ " + wholeHz (r.lastHz) + " Hz" +
        ko ("   (기본파가 주변 소음보다 12 dB 이상 높은 구간만 표시합니다 — 스피커가 내지 못하는 "
            "대역에서는 왜율 비율 자체가 의미를 잃습니다)");
    juce::String noise = ko ("측정 노이즈 플로어 ") + juce::String (r.noiseFloorPct, 3) +
                         ko ("% — 이보다 낮은 값은 측정 한계입니다.");
    // Both conditions must hold: 1.2 % rub & buzz against 2 % THD adds the warning, since 1.2
    // exceeds 1.0, but against 3 % THD it does not, since half of that is 1.5.
    if (r.worstRubPct > 1.0f && r.worstRubPct > 0.5f * r.worstThdPct)
        noise << ko ("   ※ 고차 왜율이 높습니다 — 트림 떨림·그릴 접촉·보이스코일 마찰을 의심하세요.");
    s.notes = band + "\n" + shown + "\n" + noise;
    return s;
}

Session::Distortion DistortionPanel::sessionRecord() const
{
    Session::Distortion d;
    // Without a valid result the record goes back as constructed, with present not set here.
    if (!result.valid)
        return d;
    d.present = true;
    d.channelName = outputBox.getText();
    d.freqs = result.freqs;
    d.thdPct = result.thdPct;
    d.rubBuzzPct = result.rubBuzzPct;
    d.worstThdPct = result.worstThdPct;
    d.worstThdHz = result.worstThdHz;
    d.worstRubPct = result.worstRubPct;
    d.worstRubHz = result.worstRubHz;
    d.noiseFloorPct = result.noiseFloorPct;
    return d;
}

void DistortionPanel::refreshSummary()
{
    // Only the notes are written in this case; after a sweep the headline and table are still
    // blank from startSweep.
    if (!result.valid)
    {
        statusLabel.setText (
            ko ("왜율을 계산할 수 없습니다 — 마이크에 들어온 신호가 주변 소음보다 충분히 크지 "
                "않습니다. 재생 레벨을 올리거나, 스윕 길이를 늘리거나, 마이크를 스피커에 더 "
                "가까이 두고 다시 측정하세요."),
            juce::dontSendNotification);
        return;
    }
    const auto s = summarise (result);
    headlineLabel.setText (s.headline, juce::dontSendNotification);
    tableLabel.setText (s.table, juce::dontSendNotification);
    statusLabel.setText (s.notes, juce::dontSendNotification);
}

// Runs on the audio thread, so it touches no component and leaves all work to the measurement.
void DistortionPanel::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                        float* const* outputs, int numOutputs, int numSamples,
                                                        const juce::AudioIODeviceCallbackContext&)
{
    measurement.process (inputs, numInputs, outputs, numOutputs, numSamples);
}

void DistortionPanel::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return;
    // Turns the device's bit mask into flags indexed by zero-based output number: with outputs 1
    // and 3 enabled, entries 0 and 2 are true. Bits beyond the highest one set read as false, so
    // the fixed 64 entries suit devices with fewer outputs.
    const auto active = device->getActiveOutputChannels();
    std::vector<bool> enabled (64);
    for (int i = 0; i < 64; ++i)
        enabled[(size_t) i] = active[i];
    measurement.setActiveOutputs (enabled);
}

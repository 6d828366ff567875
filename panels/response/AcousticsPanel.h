#pragma once

#include "app/PanelActivity.h"
#include "engine/AcousticsAnalysis.h"
#include "engine/RoomFigureGate.h"
#include "engine/AcousticsResult.h"
#include "engine/PinkNoiseGenerator.h"
#include "engine/TransferFunctionAnalyser.h"
#include "panels/response/BandRTStrip.h"
#include "panels/response/DecayChart.h"
#include "panels/timephase/LatestJobWorker.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class AudioEngine;

/** The "Room Acoustics" screen: plays pink noise on every output (one period of the analysis frame's length,
    in a loop), measures the room through its own transfer analyser (noise as reference, microphone input 1 as
    measurement) and shows EDT, T20, T30, C50, C80, D50, Ts, an STI estimate and the T20 per octave band, with
    the decay curve and its fits. Its latest figures are the session's room-acoustics record (getResult). */
class AcousticsPanel : public juce::Component,
                       public juce::Timer,
                       public juce::AudioIODeviceCallback,
                       public PanelActivity
{
public:
    explicit AcousticsPanel (AudioEngine& engine);
    ~AcousticsPanel() override;

    /** The latest figures; present from the first update on. A new run overwrites them as its own arrive. */
    const AcousticsResult& getResult() const noexcept { return result; }

    void deactivate() override;
    void start();
    void toggleRunning();
    void configureAnalyser();
    void showDecayFit (int index, bool valid, float timeMs, juce::uint32 colour, const char* name);

    /** Runs one analysis update on an analyser result (what the timer does with a new result). Every
        fifteenth starts a band analysis, which reads the octave bands and the STI off the message thread;
        they show when it ends. */
    void processResults (const TransferFunctionAnalyser::Results& r);

    /** Whether a band analysis runs whose bands have not shown yet. */
    bool bandAnalysisPending() const noexcept { return bandWork != nullptr; }

    bool isRunning() const noexcept { return running; }

    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;
    static constexpr int refreshIntervalMs = 66;
    static constexpr int hintHeight = 44; // three lines of the hint's 12-pt font

    /** The height of the hint's row across the screen (rowWidth wide): hintHeight, or what its text needs. */
    int hintRowHeight (int rowWidth) const;
    /** Shows a hint, and lays the screen out again where its row needs another height. */
    void setHint (const juce::String& hint);
    void visibilityChanged() override;
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override {}

    AudioEngine& engine;
    std::unique_ptr<TransferFunctionAnalyser> analyser;
    std::unique_ptr<DecayChart> decayChart;
    std::unique_ptr<BandRTStrip> bandStrip;
    AcousticsResult result;
    TransferFunctionAnalyser::Settings analyserSettings;
    juce::ComboBox fftSizeBox, irLengthBox;
    juce::TextButton startButton{"Start"};
    juce::Slider levelSlider;
    juce::Label levelLabel, hintLabel;
    juce::Label edtLabel, t20Label, t30Label, c50Label, c80Label, d50Label, tsLabel, stiLabel;
    int updateCount = 0;
    RoomFigureGate figureGate;            // what each update shows, steady on a steady car
    std::optional<StiResult> stiEstimate; // the last one, made at an update that gave figures

private:
    std::array<juce::Label*, 8> figureLabels();
    void showFigures (const AcousticsAnalysis::Broadband& b);
    /** Says why figures are missing (a decay longer than the window, bands without sound), else the hint. */
    void showHint (const AcousticsAnalysis::Broadband& b);
    juce::String bandsNote; // why bands show no figure, from the last band analysis

    /** What a band analysis reads from, and what it found. */
    struct BandWork
    {
        std::vector<float> ir;
        AcousticsAnalysis::Broadband broadband;
        std::vector<float> heardBefore;
        double sampleRate = 0.0, latencyMs = 0.0;
        bool figures = false; // whether the update gave figures: only then is there an STI to show
        std::vector<OctaveBandDecay> bands;
        std::optional<StiResult> sti;
    };
    void startBandAnalysis (const TransferFunctionAnalyser::Results& r, const AcousticsAnalysis::Broadband& b,
                            bool figures);
    /** Shows what a band analysis found, unless the figures were cleared or another analysis started since.
     */
    void showBands (std::shared_ptr<BandWork> work);
    /** Shows the decay, the figures and the hint of an update, and records them where it gave figures. */
    void showUpdate (const AcousticsAnalysis::Broadband& b, double rate);
    /** What new bands change: the hint, the STI and the record. */
    void showFiguresAndRecord (const AcousticsAnalysis::Broadband& b);
    std::shared_ptr<BandWork> bandWork;      // the band analysis whose bands are to show next
    AcousticsAnalysis::Broadband lastUpdate; // the last update as the screen showed it

    void restartPlayback();
    void restartAnalysis();
    void resetAnalyser();
    /** A change of what is played (level, noise period): while measuring, the analysis starts over; the
        screen drops the figures of the old signal (now, or when the next run starts). */
    void playedSignalChanged (bool newPeriod);
    /** Clears the figures, the curve, its fits and the bands from the screen, and shows `hint`; the record
        keeps its figures until new ones arrive. */
    void clearShownFigures (const juce::String& hint);
    bool shownFiguresOutdated = false; // measured with a signal that is no longer played

    bool running = false;
    bool fftSizeChosen = false; // by the user; until then the frame length follows the device's rate
    std::atomic<double> sampleRate{48000.0};
    PinkNoiseGenerator noise;
    std::vector<float> noiseBuffer;
    std::atomic<float> outputLevel{0.16f};

    // The noise is one period of the analyser's frame length, played in a loop; the analyser hears nothing
    // until a whole period has played, so that every frame it takes holds the room's settled response. Made
    // when the device starts, while no callback runs; the callback alone moves through it.
    std::atomic<int> periodOrder{16};
    std::vector<float> noisePeriod;
    size_t periodPosition = 0;
    int samplesBeforeAnalysis = 0;

    LatestJobWorker bandWorker; // last: gone, and its job ended, before anything a job's result goes to

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AcousticsPanel)
};

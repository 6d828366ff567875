/*
 * Builds the main window's content and carries the data the screens exchange. Construction opens
 * the audio device, creates the screens through a factory, wires callbacks between them and shows
 * the device screen; from then on showPanel() decides which one is visible. Callbacks look their
 * partner screens up by id when they run, so measurements, targets, bands and calibration pass
 * through here without the screens knowing each other. AUTO mode walks the AutoFlow steps over the
 * same showPanel(), judging a step from a context collected from the screens and the shared level
 * settings. Device state reaches the status line by change message, by timer and by the
 * device-lost callback.
 */
#include "app/MainComponent.h"

#include "app/PanelActivity.h"
#include "app/PanelFactory.h"
#include "app/ScreenTable.h"
#include "engine/MicCalibration.h"
#include "engine/ReferenceLevels.h"
#include "engine/Version.h"
#include "guide/AutoGuideContent.h"
#include "guide/AutoStepList.h"
#include "guide/MenuInfoPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "panels/response/ChannelTargetPanel.h"
#include "panels/levels/SoundMeterPanel.h"
#include "panels/response/AcousticsPanel.h"
#include "panels/response/EQRecommendPanel.h"
#include "panels/response/LiveEQPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/response/SPLPanel.h"
#include "panels/response/TargetPanel.h"
#include "panels/response/WaterfallPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"
#include "session/SessionPanel.h"
#include "panels/verify/DistortionPanel.h"

namespace
{
// contentArea() derives the screens' rectangle from these values. resized() writes the resulting
// left edge out as 248, which is sidebarWidth + 16, so a change of the sidebar's width has to be
// made there too.
constexpr int sidebarWidth = 232;
constexpr int topBand = 72;
constexpr int bottomBand = 84;
// The 56 pixels of the AUTO bar plus the 8-pixel gap that resized() leaves above it; taken from
// the content height only while AUTO mode is on.
constexpr int autoBarSpace = 64;
} // namespace

// Copied once, on the first call, from the rows in sidebar order. The array size is fixed, so
// adding or removing a screen means changing 25 here and in the header's declaration as well.
const std::array<MainComponent::PanelInfo, 25>& MainComponent::panelTable()
{
    static const std::array<PanelInfo, 25> table = []
    {
        std::array<PanelInfo, 25> t{};
        auto& rows = screensInSidebarOrder();
        // A differing row count stops a debug build here. In a release build the loop ends at the
        // shorter of the two, so surplus rows are left out and surplus entries stay empty.
        jassert (rows.size() == t.size());
        for (size_t i = 0; i < t.size() && i < rows.size(); ++i)
            t[i] = {rows[i]->id, rows[i]->title, rows[i]->group};
        return t;
    }();
    return table;
}

// Returns nullptr for an unknown id, which callers have to check. The pointer leads into the
// static table and therefore stays valid while the program runs.
const MainComponent::PanelInfo* MainComponent::findPanelInfo (const juce::String& id)
{
    for (auto& row : panelTable())
        if (id == row.id)
            return &row;
    return nullptr;
}

// Takes its order from screenTable() and not from the sidebar's order. buildUI() creates the
// screens in this order and the destructor removes them from the back, so moving a row there
// changes both construction and destruction.
const std::array<const char*, 25>& MainComponent::panelCreationOrder()
{
    static const std::array<const char*, 25> order = []
    {
        std::array<const char*, 25> o{};
        auto& rows = screenTable();
        jassert (rows.size() == o.size());
        for (size_t i = 0; i < o.size() && i < rows.size(); ++i)
            o[i] = rows[i].id;
        return o;
    }();
    return order;
}

// Normal start: the screens come from createPanel. The other constructor lets a caller supply its
// own factory for some or all of them.
MainComponent::MainComponent() : MainComponent (PanelFactory (&createPanel)) {}

MainComponent::MainComponent (PanelFactory panelFactory) : factory (std::move (panelFactory))
{
    tooltipWindow.setName ("tooltip");
    // Both places that open the guide go through this member, so replacing it redirects the guide
    // for showAutoGuide() and advanceAutoStep() alike.
    launchAutoGuide = &AutoGuideContent::launch;
    setLookAndFeel (&lookAndFeel);

    // The saved microphone calibration comes back; a file that no longer loads is forgotten.
    MicCalibration::instance().loadSaved();

    // A failure to open a device shows its reason on the device screen and the status line.
    engine.reopenDevice();
    // Installed after the opening above, so the lost-device dialog is not raised from that first
    // attempt; updateStatus() below shows its outcome instead.
    engine.onDeviceLost = [this] (const juce::String& problem) { handleDeviceLost (problem); };
    engine.deviceStateChanges.addChangeListener (this);

    // Runs while the component still has no size, so the first showPanel() lays its screen out in
    // an area that contentArea() clamps to zero. setSize() below then triggers resized(), which
    // gives everything its real bounds; it has to stay after this call.
    buildUI();
    startTimer (500);
    updateStatus();
    setSize (1440, 900);

    // Said once per run: a settings file that could not be read was set aside.
    if (auto problem = ReferenceLevels::instance().takeLoadProblem(); problem.isNotEmpty())
        showNotice (juce::String::fromUTF8 ("설정 파일"), problem);
}

// Takes the object down from the outside in: first the timer, the listener and the device callback
// that could call back into it, then the audio, and the screens last.
MainComponent::~MainComponent()
{
    stopTimer();
    engine.deviceStateChanges.removeChangeListener (this);
    engine.onDeviceLost = nullptr;
    engine.shutdownAudio();
    // The look and feel is a member and is destroyed with this object. JUCE asserts when one is
    // deleted while a component still uses it.
    setLookAndFeel (nullptr);

    // Screens go in the reverse order of their creation; each stops its own activity.
    currentPanel = nullptr;
    // Emptied by hand from the back, because destroying the container as a whole would not promise
    // this order. currentPanel only points into it and is cleared first, so that it never dangles.
    while (!panels.empty())
        panels.pop_back();
}

// The order matters: all screens are created before any is wired, wired before they become
// children, and the first one is shown only when the sidebar, the tab bar and the info panel exist
// to follow it.
void MainComponent::buildUI()
{
    sidebar = std::make_unique<SidebarComponent>();
    sidebar->onSelect = [this] (const juce::String& id)
    {
        // "auto" is an entry of the sidebar that starts a mode; it does not go to showPanel() like
        // the other ids.
        if (id == "auto")
            startAutoMode();
        else
            showPanel (id);
    };
    addAndMakeVisible (*sidebar);

    tabBar = std::make_unique<TabBar>();
    tabBar->onSelect = [this] (const juce::String& id) { showPanel (id); };
    addAndMakeVisible (*tabBar);

    titleLabel.setFont (juce::Font (28.0f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    subtitleLabel.setFont (juce::Font (13.0f));
    subtitleLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    statusLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 10.0f, juce::Font::plain));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (0xff6e6e76));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (titleLabel);
    addAndMakeVisible (subtitleLabel);
    addAndMakeVisible (statusLabel);

    helpButton.setClickingTogglesState (false);
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff26262a));
    helpButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff9a9aa2));
    helpButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff0a84ff));
    helpButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff000000));
    helpButton.onClick = [this] { toggleHelp(); };
    addAndMakeVisible (helpButton);

    // Ids and screens are kept side by side in one container that owns the screens. panelForId()
    // searches it, and everything else holds plain pointers at most.
    for (auto* id : panelCreationOrder())
    {
        auto panel = factory ? factory (id, *this) : nullptr;
        // A factory may return null for a screen it does not want to supply; createPanel then
        // fills in. The loop below dereferences each entry, so none may be left null.
        if (panel == nullptr)
            panel = createPanel (id, *this);
        panels.emplace_back (id, std::move (panel));
    }

    // Has to follow the loop above: a screen that is not yet in the container would not be found,
    // and its connections would be silently left out.
    wireScreens();

    // addChildComponent() adds without making visible. All screens therefore start hidden and
    // showPanel() turns on one at a time.
    for (auto& [id, panel] : panels)
        addChildComponent (*panel);

    // Also starts hidden, until toggleHelp() shows it. It is added after the screens so that it
    // lies above them, and showPanel() brings it to the front again at each change.
    menuInfo = std::make_unique<MenuInfoPanel>();
    addChildComponent (*menuInfo);

    showPanel ("device");
}

// Called once from buildUI(). The lambdas capture this and repeat the lookup on each call in place
// of keeping a pointer to the other screen, so they do not depend on which screens exist at the
// time of wiring.
void MainComponent::wireScreens()
{
    // Providers and listeners between screens are installed here, each reaching the other screens through
    // panelAs<...>(id), so that a screen still shown by its placeholder is simply skipped.

    // Channel-set distribution, and the start-up push of the (empty) set.
    if (auto* channels = panelAs<ChannelsPanel> ("channels"))
    {
        channels->onChange = [this] (const ActiveChannelSet& set)
        {
            if (auto* xover = panelAs<XoverPanel> ("xover"))
                xover->setActiveChannels (set);
            if (auto* sweep = panelAs<SweepPanel> ("sweep"))
                sweep->setChannels (set);
            if (auto* levelMatch = panelAs<LevelMatchPanel> ("levelmatch"))
                levelMatch->setChannels (set);
            if (auto* liveEq = panelAs<LiveEQPanel> ("liveeq"))
                liveEq->setChannels (set);
            if (auto* channelTarget = panelAs<ChannelTargetPanel> ("channel_target"))
                channelTarget->setChannels (set);
        };
        // The receivers named here get the current set at once, without waiting for the first
        // change.
        if (auto* xover = panelAs<XoverPanel> ("xover"))
            xover->setActiveChannels (channels->getActiveChannels());
        if (auto* sweep = panelAs<SweepPanel> ("sweep"))
            sweep->setChannels (channels->getActiveChannels());
        if (auto* levelMatch = panelAs<LevelMatchPanel> ("levelmatch"))
            levelMatch->setChannels (channels->getActiveChannels());
        if (auto* liveEq = panelAs<LiveEQPanel> ("liveeq"))
            liveEq->setChannels (channels->getActiveChannels());
    }

    // An applied target curve goes to every screen that compares against it.
    if (auto* target = panelAs<TargetPanel> ("target"))
    {
        target->onApplyCurve = [this] (const std::vector<float>& freqs, const std::vector<float>& dB)
        {
            if (auto* recommend = panelAs<EQRecommendPanel> ("eq_recommend"))
                recommend->setTarget (freqs, dB);
            if (auto* rta = panelAs<RTAPanel> ("rta"))
                rta->setTarget (freqs, dB);
            if (auto* liveEq = panelAs<LiveEQPanel> ("liveeq"))
                liveEq->setTarget (freqs, dB);
            if (auto* spl = panelAs<SPLPanel> ("spl"))
                spl->setTarget (freqs, dB);
            if (auto* channelTarget = panelAs<ChannelTargetPanel> ("channel_target"))
                channelTarget->setTarget (freqs, dB);
        };
    }

    // Each time-alignment result goes to the EQ recommendation and to the waterfall, each screen in a step of
    // the sweep screen's hand-over of its own: the recommendation copies the curve into what it keeps, the
    // waterfall shares the curves it is given.
    if (auto* sweep = panelAs<SweepPanel> ("sweep"))
    {
        sweep->onChannelMeasured = [this] (const juce::String& channelId, SharedCurve ir, double sampleRate,
                                           SharedCurve magDb, SharedCurve phaseDeg)
        {
            auto* sweepScreen = panelAs<SweepPanel> ("sweep");
            if (sweepScreen == nullptr)
                return;
            // The step may run after this callback has returned, so it captures its curves, rate
            // and id by value and looks its target screen up only when it runs.
            sweepScreen->addHandOverStep (
                [this, magDb, sampleRate, channelId]
                {
                    if (auto* recommend = panelAs<EQRecommendPanel> ("eq_recommend"))
                    {
                        // The curve spans 0 Hz to half the sample rate, so its spacing is that
                        // half divided by one less than the number of points: 4097 points at 48000
                        // Hz give 24000 / 4096, about 5.86 Hz. The lower limit of 1 keeps an empty
                        // or single-point curve from giving a zero or negative divisor.
                        const auto bins = juce::jmax ((int) magDb.size() - 1, 1);
                        recommend->updateChart (magDb, (float) (sampleRate / 2.0 / (double) bins), channelId);
                    }
                });
            sweepScreen->addHandOverStep (
                [this, ir, magDb, phaseDeg, sampleRate, channelId]
                {
                    if (auto* waterfall = panelAs<WaterfallPanel> ("waterfall"))
                        waterfall->setMeasurement (ir, sampleRate, magDb, phaseDeg, channelId);
                });
        };
        // A channel measured again and refused has no result: neither screen keeps showing its earlier one.
        sweep->onChannelRefused = [this] (const ChannelRefusal& refusal)
        {
            if (auto* recommend = panelAs<EQRecommendPanel> ("eq_recommend"))
                recommend->dropMeasurement (refusal.id, refusal.noResultText());
            if (auto* waterfall = panelAs<WaterfallPanel> ("waterfall"))
                waterfall->dropMeasurement (refusal.id, refusal.noResultText());
        };
    }

    // Recommended bands reach the live EQ as corrections; the visible screen stays.
    if (auto* recommend = panelAs<EQRecommendPanel> ("eq_recommend"))
    {
        // False means there is no band for this channel, be it that the crossover screen is absent
        // or that it has no filters to report; the caller must not rely on band then.
        recommend->bandProvider = [this] (const juce::String& id, ChannelTarget::Band& band)
        {
            auto* xover = panelAs<XoverPanel> ("xover");
            return xover != nullptr && xover->getChannelFilters (id, band);
        };
        recommend->onApply = [this] (const std::vector<EQRecommendPanel::EQBand>& bands)
        {
            // Only frequency and gain cross over to the live EQ; anything else a recommended band
            // holds stays behind.
            EqCorrections corrections;
            for (const auto& band : bands)
                corrections.emplace_back (band.freqHz, band.gainDb);
            if (auto* liveEq = panelAs<LiveEQPanel> ("liveeq"))
                liveEq->applyEqCorrections (corrections);
        };
    }

    // The crossover screen's filter response is shown on the live EQ chart while its "Xover" switch is on.
    if (auto* xover = panelAs<XoverPanel> ("xover"))
    {
        xover->onResponseChanged = [this] (const std::vector<float>& freqs, const std::vector<float>& dB)
        {
            if (auto* liveEq = panelAs<LiveEQPanel> ("liveeq"))
                liveEq->setXoverCurve (freqs, dB);
        };
    }

    if (auto* manual = panelAs<ManualPanel> ("manual"))
        manual->panelShotProvider =
            [this] (const juce::String& id, int width, int height, const juce::StringArray& names)
        { return capturePanelShot (id, width, height, names); };

    // The channel target check scores the time-alignment results against the crossover bands and hands its
    // corrections to the live EQ.
    if (auto* channelTarget = panelAs<ChannelTargetPanel> ("channel_target"))
    {
        // Collects the results anew on each call, so the check works on what the sweep screen
        // holds at that moment. Without a sweep screen the list is empty.
        channelTarget->measuredProvider = [this]
        {
            std::vector<ChannelTargetPanel::Measured> measured;
            // The braces fill Measured by position, so this list has to follow the order of its
            // fields. Several neighbours are plain numbers, and swapping two of them would still
            // compile.
            if (auto* sweep = panelAs<SweepPanel> ("sweep"))
                for (const auto& r : sweep->getResults())
                    measured.push_back (
                        {r.id, r.name, r.colour, r.magDb, r.sampleRate, r.snrDb, r.levelDb, r.levelKnown});
            return measured;
        };
        channelTarget->refusalProvider = [this]
        {
            auto* sweep = panelAs<SweepPanel> ("sweep");
            return sweep != nullptr ? sweep->getRefusals() : std::vector<ChannelRefusal>{};
        };
        channelTarget->bandProvider = [this] (const juce::String& id, ChannelTarget::Band& band)
        {
            auto* xover = panelAs<XoverPanel> ("xover");
            return xover != nullptr && xover->getChannelFilters (id, band);
        };
        channelTarget->onApplyToLiveEq = [this] (const EqCorrections& corrections)
        {
            if (auto* liveEq = panelAs<LiveEQPanel> ("liveeq"))
                liveEq->applyEqCorrections (corrections);
            // Unlike the EQ recommendation, this hand-over also changes the screen. It comes after
            // the corrections are applied, and it hides the very screen whose callback is running.
            showPanel ("liveeq");
        };
    }

    // Calibration distribution: every change of the microphone calibration, and the saved one at start-up.
    if (auto* reference = panelAs<ReferenceLevelPanel> ("reflevel"))
        reference->onCalibrationChanged = [this] (float offsetDb, bool calibrated)
        {
            if (auto* spl = panelAs<SPLPanel> ("spl"))
                spl->setCalibration (offsetDb, calibrated);
            // This setter takes the flag first and the offset second, the reverse of the other
            // two. Float and bool convert into each other silently, so a swapped pair compiles and
            // turns the offset into a flag.
            if (auto* rta = panelAs<RTAPanel> ("rta"))
                rta->setCalibration (calibrated, offsetDb);
            if (auto* meter = panelAs<SoundMeterPanel> ("soundmeter"))
                meter->setCalibration (offsetDb, calibrated);
        };
    // The callback above only reports later changes. A calibration already in force at start-up is
    // therefore handed out here, and an uncalibrated start leaves the three screens at their own
    // defaults.
    if (auto& levels = ReferenceLevels::instance(); levels.micCalibrated.load())
    {
        if (auto* spl = panelAs<SPLPanel> ("spl"))
            spl->setCalibration (levels.micCalOffset.load(), true);
        if (auto* rta = panelAs<RTAPanel> ("rta"))
            rta->setCalibration (true, levels.micCalOffset.load());
        if (auto* meter = panelAs<SoundMeterPanel> ("soundmeter"))
            meter->setCalibration (levels.micCalOffset.load(), true);
    }

    // Crossover alignment works on the raw time-alignment curves, fetched each time it is shown.
    if (auto* align = panelAs<XoverAlignPanel> ("xoveralign"))
    {
        align->measuredProvider = [this]
        {
            auto* sweep = panelAs<SweepPanel> ("sweep");
            return XoverAlignPanel::measuredFrom (sweep != nullptr ? sweep->getResults()
                                                                   : std::vector<ChannelResult>());
        };
    }

    wireSessionScreen();
}

// Gives the session screen its three connections: collecting a record, putting a loaded one back,
// and taking pictures for the report. Without that screen none of it is needed.
void MainComponent::wireSessionScreen()
{
    auto* session = panelAs<SessionPanel> ("session");
    if (session == nullptr)
        return;

    // Builds a new record from the live state on each call. fillAutoContext() calls it too, so
    // whatever is added or left out here also changes what the AUTO steps are judged on.
    session->dataProvider = [this]
    {
        Session::Data data;
        auto& levels = ReferenceLevels::instance();
        data.reference.outputRefDBFS = levels.outputRefDBFS.load();
        data.reference.targetSPL = levels.targetSPL.load();
        data.reference.inputTargetDBFS = levels.inputTargetDBFS.load();
        data.reference.micCalOffset = levels.micCalOffset.load();
        data.reference.micCalibrated = levels.micCalibrated.load();
        // Only the file's own name, never its folder, goes into the record.
        data.reference.micCalFile = MicCalibration::instance()
                                        .getFileName()
                                        .fromLastOccurrenceOf ("/", false, false)
                                        .fromLastOccurrenceOf ("\\", false, false);
        if (auto* sweep = panelAs<SweepPanel> ("sweep"))
        {
            data.channels = sweep->getResults();
            data.refusedChannels = sweep->getRefusals();
        }
        if (auto* distortion = panelAs<DistortionPanel> ("distortion"))
            data.distortion = distortion->sessionRecord();
        // Copied only when a result is present; otherwise the record keeps its default acoustics
        // entry.
        if (auto* room = panelAs<AcousticsPanel> ("acoustics"); room != nullptr && room->getResult().present)
            data.acoustics = room->getResult();
        return data;
    };

    // Of a loaded record, this handler puts back only the channel results and refusals. The
    // reference levels, distortion and acoustics in it are not written to the live state here.
    session->onSessionLoaded = [this] (const Session::Data& data)
    {
        if (auto* sweep = panelAs<SweepPanel> ("sweep"))
            sweep->setResults (data.channels, data.refusedChannels);
    };

    session->reportImagesProvider = [this]
    {
        ReportImageList images;
        // Each picture is drawn at 1230 x 700 whatever the window's size, so report pages look
        // alike. A screen that cannot be captured gives an invalid image and is left out of the
        // list.
        auto add = [this, &images] (const char* title, const char* id)
        {
            auto shot = capturePanelShot (id, 1230, 700, {});
            if (shot.image.isValid())
                images.emplace_back (title, shot.image);
        };
        auto* sweep = panelAs<SweepPanel> ("sweep");
        // The crossover alignment works on the sweep results, so both pictures depend on those
        // being there. The two below check their own results, and a report without measurements
        // gets an empty list.
        if (sweep != nullptr && !sweep->getResults().empty())
        {
            add ("Time Alignment", "sweep");
            add ("Crossover Align", "xoveralign");
        }
        if (auto* distortion = panelAs<DistortionPanel> ("distortion");
            distortion != nullptr && distortion->sessionRecord().present)
            add ("Distortion Sweep", "distortion");
        if (auto* room = panelAs<AcousticsPanel> ("acoustics"); room != nullptr && room->getResult().present)
            add ("Room Acoustics", "acoustics");
        return images;
    };
}

// Linear search, returning nullptr for an unknown id. The container keeps ownership; callers must
// not delete or store what they get beyond its life.
juce::Component* MainComponent::panelForId (const juce::String& id) const
{
    for (auto& [panelId, panel] : panels)
        if (panelId == id)
            return panel.get();
    return nullptr;
}

bool MainComponent::hasActiveSpeakerChannels()
{
    // Without the channel screen there is nothing to ask, and nothing is refused.
    auto* channels = panelAs<ChannelsPanel> ("channels");
    return channels == nullptr || !channels->getActiveChannels().empty();
}

// Asks whether to go to the channel screen instead. The dialog is asynchronous: this returns at
// once, and the answer arrives later in the callback.
void MainComponent::refuseCrossover()
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (juce::String::fromUTF8 ("채널 선택 필요"))
                       .withMessage (juce::String::fromUTF8 (
                           "선택된 채널이 없습니다.\nChannels 화면으로 이동하시겠습니까?"))
                       .withButton (juce::String::fromUTF8 ("확인"))
                       .withButton (juce::String::fromUTF8 ("취소"))
                       .withAssociatedComponent (this);

    // The window may be gone by the time the user answers. A SafePointer turns null when its
    // component is deleted, which a captured this would not.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::AlertWindow::showAsync (options,
                                  [safeThis] (int result)
                                  {
                                      if (safeThis == nullptr)
                                          return;
                                      // 1 is the first button. On any other answer the sidebar is
                                      // set back to currentId, which still names the visible
                                      // screen because showPanel() returned before changing it.
                                      if (result == 1)
                                          safeThis->showPanel ("channels");
                                      else if (safeThis->sidebar != nullptr)
                                          safeThis->sidebar->setSelected (safeThis->currentId);
                                  });
}

// The one place where the visible screen changes; the sidebar, the tabs, the AUTO steps and the
// dialogs all come through here. The crossover check stands first, so a refusal leaves the old
// screen running and visible.
void MainComponent::showPanel (const juce::String& id)
{
    if (id == "xover" && !hasActiveSpeakerChannels())
    {
        refuseCrossover();
        return;
    }

    if (currentPanel != nullptr)
    {
        // Only a real change of screen ends the old one's activity. Showing the current id again,
        // as an AUTO guide's button can do, leaves a running measurement or signal alone.
        if (id != currentId)
            if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
                activity->deactivate();
        currentPanel->setVisible (false);
    }

    currentId = id;

    if (auto* info = findPanelInfo (id))
    {
        titleLabel.setText (info->title, juce::dontSendNotification);
        subtitleLabel.setText (juce::String (info->group) + "  /  " + info->title,
                               juce::dontSendNotification);
    }

    // Has to follow the hiding above, which still needs the old pointer. An id without a screen
    // falls back to the live EQ, while currentId keeps the id that was asked for and the title
    // keeps its previous text.
    currentPanel = panelForId (id);
    if (currentPanel == nullptr)
        currentPanel = panelForId ("liveeq");
    if (currentPanel != nullptr)
    {
        // resized() lays out only the visible screen, so a hidden one may still have bounds from
        // an older window size or from outside AUTO mode.
        currentPanel->setBounds (contentArea());
        currentPanel->setVisible (true);
    }

    // This screen pulls its measurements through its provider and is not pushed new ones, so it
    // has to fetch them each time it is shown.
    if (id == "channel_target")
        if (auto* channelTarget = panelAs<ChannelTargetPanel> ("channel_target"))
            channelTarget->reloadMeasurements();

    if (sidebar != nullptr)
        sidebar->setSelected (id);
    if (tabBar != nullptr)
        tabBar->setActiveForPanel (id);

    if (menuInfo != nullptr)
    {
        // An id without an entry shows the id itself as the heading over an empty body. The text
        // has to be set before layoutMenuInfo(), which takes the height from it.
        if (auto* info = findMenuInfo (id))
            menuInfo->setInfo (info->title, info->body);
        else
            menuInfo->setInfo (id, {});
        layoutMenuInfo();
        menuInfo->toFront (false);
    }

    repaint();
}

// Creates the bar on first use and reuses it afterwards; its callbacks read autoStep when clicked.
// Starting again while the mode is on clears all verdicts and returns to the first step.
void MainComponent::startAutoMode()
{
    if (autoBar == nullptr)
    {
        autoBar = std::make_unique<AutoStatusBar>();
        autoBar->onPrevious = [this] { goToAutoStep (autoStep - 1); };
        autoBar->onConfirm = [this] { advanceAutoStep(); };
        autoBar->onShowGuide = [this] { showAutoGuide(); };
        autoBar->onShowSteps = [this]
        { AutoStepList::show (autoStep, autoStates, [this] (int picked) { goToAutoStep (picked); }); };
        autoBar->onExit = [this] { endAutoMode(); };
        addAndMakeVisible (*autoBar);
    }
    autoBar->setVisible (true);
    // Set before resized(), because contentArea() gives up the bar's space only while this flag is
    // on.
    autoMode = true;
    autoStates.assign (AutoFlow::steps().size(), AutoFlow::Verdict::NotEvaluated);
    resized();
    goToAutoStep (0);
}

// Returns the bar's space to the screen. The visible screen, autoStep and the collected verdicts
// stay as they are; startAutoMode() resets the last two.
void MainComponent::endAutoMode()
{
    autoMode = false;
    if (autoBar != nullptr)
        autoBar->setVisible (false);
    resized();
}

// Takes any index. Past the end it finishes the mode, and below zero it stays on the first step:
// the Previous button there passes -1, which is limited to 0.
void MainComponent::goToAutoStep (int index)
{
    const auto& steps = AutoFlow::steps();
    const int n = (int) steps.size();
    if (n == 0)
        return;
    if (index >= n)
    {
        // Kept on the last real step, so that autoStep still indexes the step list after the mode
        // has ended.
        autoStep = n - 1;
        endAutoMode();
        juce::AlertWindow::showMessageBoxAsync (
            juce::MessageBoxIconType::InfoIcon, juce::String::fromUTF8 ("AUTO 모드 완료"),
            juce::String::fromUTF8 (
                "모든 단계를 마쳤습니다. Save & Report에서 세션과 PDF 리포트를 저장해 두면 다음 "
                "작업 때 오늘과 비교할 수 있습니다."));
        return;
    }
    autoStep = juce::jlimit (0, n - 1, index);
    const auto& step = steps[(size_t) autoStep];
    if (autoBar != nullptr)
    {
        autoBar->setStep (autoStep, n, juce::String::fromUTF8 (step.title), step.required);
        // Removes the verdict of the step just left, which would otherwise be shown beside the new
        // one.
        autoBar->setState ({});
    }
    // A step without a screen of its own leaves the current one visible, with the guide over it.
    if (juce::String (step.panelId).isNotEmpty())
        showPanel (step.panelId);
    showAutoGuide();
}

// The id is copied into the callback, so the callback does not depend on the step it was made
// from.
std::function<void()> MainComponent::showStepPanel (const AutoFlow::Step& step)
{
    const juce::String panelId (step.panelId);
    return [this, panelId]
    {
        if (panelId.isNotEmpty())
            showPanel (panelId);
    };
}

// The sum is worked out when the callback runs, not when it is made: if the user has moved to
// another step meanwhile, it advances from there.
std::function<void()> MainComponent::goToNextStep()
{
    return [this] { goToAutoStep (autoStep + 1); };
}

// A step without a way back is allowed; its null pointer becomes an empty id. When
// AutoFlow::indexOf() gives a negative index, the callback does nothing and the step stays.
std::function<void()> MainComponent::goBackFrom (const AutoFlow::Step& step)
{
    const juce::String backTo (step.backTo != nullptr ? step.backTo : "");
    return [this, backTo]
    {
        const int target = AutoFlow::indexOf (backTo);
        if (target >= 0)
            goToAutoStep (target);
    };
}

// Opens the guide with an empty verdict, as the explanation of a step before it is judged. The
// range check protects the indexing below.
void MainComponent::showAutoGuide()
{
    const auto& steps = AutoFlow::steps();
    if (autoStep < 0 || autoStep >= (int) steps.size())
        return;
    const auto& step = steps[(size_t) autoStep];
    launchAutoGuide (step, autoStep, (int) steps.size(), {}, showStepPanel (step), goToNextStep(),
                     goBackFrom (step));
}

// Judges the current step from the state of the screens and shows the outcome. It changes the step
// itself only where there was nothing to judge; otherwise the user's choice in the guide does.
void MainComponent::advanceAutoStep()
{
    const auto& steps = AutoFlow::steps();
    if (autoStep < 0 || autoStep >= (int) steps.size())
        return;
    const auto& step = steps[(size_t) autoStep];
    AutoFlow::Context ctx;
    fillAutoContext (ctx);
    auto verdict = AutoFlow::evaluate (step, ctx);
    if (autoBar != nullptr)
        autoBar->setState (verdict);
    // Stored for the step list before the branches below, which move the verdict away.
    if ((size_t) autoStep < autoStates.size())
        autoStates[(size_t) autoStep] = verdict.state;

    const int n = (int) steps.size();
    // Nothing to judge goes straight on without a dialog. The other two cases differ only in the
    // first callback: a failed required step leads back to its own screen, while a pass or a
    // failed optional step leads on. Going on remains available as the second callback even after
    // a required step fails.
    if (verdict.state == AutoFlow::Verdict::NotEvaluated)
        goToAutoStep (autoStep + 1);
    else if (verdict.state == AutoFlow::Verdict::Fail && step.required)
        launchAutoGuide (step, autoStep, n, std::move (verdict), showStepPanel (step), goToNextStep(),
                         goBackFrom (step));
    else
        launchAutoGuide (step, autoStep, n, std::move (verdict), goToNextStep(), goToNextStep(),
                         goBackFrom (step));
}

// Takes a snapshot of everything the verdicts may need. The context is cleared first, so a screen
// or device that is absent leaves its fields at their defaults and nothing from an earlier step
// remains.
void MainComponent::fillAutoContext (AutoFlow::Context& ctx)
{
    ctx = {};
    if (auto* device = engine.deviceManager.getCurrentAudioDevice())
    {
        ctx.deviceOpen = true;
        ctx.deviceName = device->getName();
        ctx.sampleRate = device->getCurrentSampleRate();
        ctx.inputChannels = device->getActiveInputChannels().countNumberOfSetBits();
    }
    auto& levels = ReferenceLevels::instance();
    ctx.micCalibrated = levels.micCalibrated.load();
    ctx.micCalOffset = levels.micCalOffset.load();
    ctx.outputRefDBFS = levels.outputRefDBFS.load();
    ctx.calibrationCurveLoaded = MicCalibration::instance().hasData();

    if (auto* channels = panelAs<ChannelsPanel> ("channels"))
    {
        const auto active = channels->getActiveChannels();
        ctx.activeChannels = (int) active.size();
        for (const auto& id : active)
            ctx.activeChannelIds.add (id);
    }
    // Relies on activeChannelIds being filled just above. Only active channels that have filters
    // get an entry in bands, so a missing entry is a normal case for its reader.
    if (auto* xover = panelAs<XoverPanel> ("xover"))
    {
        ctx.crossoverChannels = xover->countConfiguredChannels();
        for (const auto& id : ctx.activeChannelIds)
        {
            ChannelTarget::Band band;
            if (xover->getChannelFilters (id, band))
                ctx.bands[id] = band;
        }
    }
    // The job record as the Save & Report screen's provider builds it (without the typed job details).
    if (auto* session = panelAs<SessionPanel> ("session"); session != nullptr && session->dataProvider)
    {
        ctx.session = session->dataProvider();
    }
    else
    {
        // Stand-by for a session screen shown by its placeholder. Only results with both magnitude
        // and phase are taken here, whereas the provider passes all of them on.
        if (auto* sweep = panelAs<SweepPanel> ("sweep"))
        {
            for (const auto& result : sweep->getResults())
                if (!result.magDb.empty() && !result.phaseDeg.empty())
                    ctx.session.channels.push_back (result);
            ctx.session.refusedChannels = sweep->getRefusals();
        }
        if (auto* room = panelAs<AcousticsPanel> ("acoustics"); room != nullptr && room->getResult().present)
            ctx.session.acoustics = room->getResult();
    }
    // The meter's last reading, also once it was stopped; 0 (not evaluated) until it has measured.
    if (auto* meter = panelAs<SoundMeterPanel> ("soundmeter"))
        ctx.noiseDb = meter->getLevelDb();
    // The curve the target screen shows, the applied one unless it was edited since.
    if (auto* target = panelAs<TargetPanel> ("target"))
        target->getCurve (ctx.targetFreqs, ctx.targetDb);
}

// The rectangle shared by the screens, the info panel and the AUTO bar. A window of 1440 x 900
// gives 1440 - 232 - 32 = 1176 by 900 - 72 - 84 - 16 = 728 at (248, 80), and 664 high in AUTO
// mode. The limits keep both sides from going negative in a very small window.
juce::Rectangle<int> MainComponent::contentArea() const
{
    auto width = juce::jmax (0, getWidth() - sidebarWidth - 32);
    auto height = juce::jmax (0, getHeight() - topBand - bottomBand - 16);
    if (autoMode)
        height -= juce::jmin (height, autoBarSpace);
    return {sidebarWidth + 16, topBand + 8, width, height};
}

// Fits the panel to its text: 60 pixels around the body, at least 70 high and ending 40 short of
// the content area. With an area 728 high, a body of 100 gives 160, and one of 900 is held at 688.
// The inner limit of 70 keeps the upper bound from falling below the lower one.
void MainComponent::layoutMenuInfo()
{
    if (menuInfo == nullptr)
        return;
    auto area = contentArea();
    auto body = menuInfo->bodyHeightFor (juce::jmax (40, area.getWidth() - 32));
    auto height = juce::jlimit (70, juce::jmax (70, area.getHeight() - 40), body + 60);
    menuInfo->setBounds (area.getX(), area.getY(), area.getWidth(), height);
}

// helpVisible is the state that counts. The button does not toggle itself on a click, so its look
// is set from the flag here and the two cannot drift apart.
void MainComponent::toggleHelp()
{
    helpVisible = !helpVisible;
    helpButton.setToggleState (helpVisible, juce::dontSendNotification);
    if (menuInfo != nullptr)
    {
        menuInfo->setVisible (helpVisible);
        if (helpVisible)
            menuInfo->toFront (false);
    }
}

// Also run by hand when AUTO mode starts or ends and when a device problem appears or goes, since
// these change the layout without changing the window's size.
void MainComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    if (sidebar != nullptr)
        sidebar->setBounds (0, 0, sidebarWidth, h);
    subtitleLabel.setBounds (248, 12, 560, 16);
    titleLabel.setBounds (248, 28, 620, 36);
    helpButton.setBounds (w - 56, 20, 40, 40);

    auto area = contentArea();
    if (tabBar != nullptr)
    {
        auto t = juce::jmin (h, 76);
        tabBar->setBounds (248, h - t, area.getWidth(), juce::jmax (0, t - 8));
        // A device problem is a sentence: it gets the width of the content area.
        if (statusLabel.getTooltip().isNotEmpty())
            statusLabel.setBounds (248, h - t - 20, juce::jmax (0, w - 248 - 16), 18);
        else
            statusLabel.setBounds (area.getWidth() - 72, h - t - 20, 310, 18);
    }

    if (currentPanel != nullptr)
        currentPanel->setBounds (area);
    // Placed in the strip that contentArea() left free below the screen; outside AUTO mode there
    // is no such strip.
    if (autoBar != nullptr && autoMode)
        autoBar->setBounds (area.getX(), area.getBottom() + 8, area.getWidth(), 56);

    layoutMenuInfo();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0x9938383a));
    // At 200 pixels or less the line would have no width or a negative one.
    if (getWidth() > 200)
        g.fillRect (200, 47, getWidth() - 200, 1);
    if (getWidth() > 0)
        g.fillRect (0, getHeight() - 24, getWidth(), 1);
}

// The rate is cut to whole kilohertz: 48000 shows as 48 and 44100 as 44.
juce::String MainComponent::statusText (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return juce::String ("TZO v") + tzo::versionString + "  |  JUCE";

    auto k = ((int) device->getCurrentSampleRate()) / 1000;
    auto b = device->getCurrentBufferSizeSamples();
    return juce::String (k) + " kHz  |  " + juce::String (b) + " buf  |  TZO v" + tzo::versionString;
}

// The problem is shown only while no device is open; an open device always gets its normal line.
juce::String MainComponent::statusText (juce::AudioIODevice* device, const juce::String& deviceProblem)
{
    if (device == nullptr && deviceProblem.isNotEmpty())
        return deviceProblem + "  |  TZO v" + tzo::versionString;
    return statusText (device);
}

// Reads the device's state afresh each time, so it may be called from anywhere on the message
// thread and as often as needed.
void MainComponent::updateStatus()
{
    auto* device = engine.deviceManager.getCurrentAudioDevice();
    const auto problem = engine.getDeviceProblem();
    const bool showsProblem = device == nullptr && problem.isNotEmpty();
    // Read before the tooltip is replaced below, as it holds the previous state. Comparing the two
    // limits the new layout to the moments when a problem appears or goes; the timer would
    // otherwise lay the window out twice a second.
    const bool showedProblem = statusLabel.getTooltip().isNotEmpty();
    statusLabel.setText (statusText (device, problem), juce::dontSendNotification);
    statusLabel.setTooltip (showsProblem ? problem : juce::String());
    statusLabel.setColour (juce::Label::textColourId,
                           showsProblem ? juce::Colour (0xffff453a) : juce::Colour (0xff6e6e76));
    if (showsProblem != showedProblem)
        resized();
}

// The sender is not looked at, because updateStatus() reads the whole state from the engine.
void MainComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    updateStatus();
}

// Shows a message with a single button whose answer is not used. The options are captured by
// value, as the dialog may open long after this has returned.
void MainComponent::showNotice (const juce::String& title, const juce::String& message)
{
    lastNotice = message;
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (title)
                       .withMessage (message)
                       .withButton (juce::String::fromUTF8 ("확인"))
                       .withAssociatedComponent (this);
    // A notice from the start (a settings file set aside) waits for the main window, so that it opens in
    // front of it rather than hidden behind it.
    whenOnScreen.run ([options] { juce::AlertWindow::showAsync (options, nullptr); });
}

// Ends the shown screen's activity, updates the status line and offers to open the device again.
// Nothing is reopened unless the user asks for it.
void MainComponent::handleDeviceLost (const juce::String& problem)
{
    // Whatever the shown screen was playing or measuring has ended with the device.
    if (auto* activity = dynamic_cast<PanelActivity*> (currentPanel))
        activity->deactivate();
    updateStatus();

    lastNotice = problem + juce::String::fromUTF8 (
                               "\n진행 중이던 측정과 신호는 멈췄습니다. 장치를 다시 열까요? (열 수 없으면 "
                               "Simulated 장치로 전환합니다)");
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::WarningIcon)
                       .withTitle (juce::String::fromUTF8 ("오디오 장치 연결 끊김"))
                       .withMessage (lastNotice)
                       .withButton (juce::String::fromUTF8 ("다시 열기"))
                       .withButton (juce::String::fromUTF8 ("닫기"))
                       .withAssociatedComponent (this);

    // Carried through two delays, the wait for the window and the wait for the answer, so it is
    // checked only at the end. Any answer but the first button leaves the device closed.
    juce::Component::SafePointer<MainComponent> safeThis (this);
    whenOnScreen.run (
        [options, safeThis]
        {
            juce::AlertWindow::showAsync (options,
                                          [safeThis] (int result)
                                          {
                                              if (safeThis != nullptr && result == 1)
                                                  safeThis->reopenAudioDevice();
                                          });
        });
}

// Updates the status line at once, so the result of the attempt does not wait for the next timer
// tick.
void MainComponent::reopenAudioDevice()
{
    engine.reopenDevice();
    updateStatus();
}

void MainComponent::timerCallback()
{
    updateStatus();
}

namespace
{
// Searches depth first and returns the first button whose text matches exactly: each child is
// tested before its own children, and parent itself is not tested. With two buttons of the same
// text, the earlier one in child order wins.
juce::Button* findButtonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child);
            button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButtonWithText (*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

// Draws a screen at a given size, whether or not it is the visible one, and reports where the
// named buttons lie in the picture. An unknown id, an empty size or the manual screen, which asks
// for these pictures itself, gives an empty shot.
ManualPanel::PanelShot MainComponent::capturePanelShot (const juce::String& id, int width, int height,
                                                        const juce::StringArray& names)
{
    auto* panel = panelForId (id);
    if (panel == nullptr || id == "manual" || width <= 0 || height <= 0)
        return {};

    // The live screen itself is resized for the picture, so its place and visibility are noted
    // here and put back at the end. It is hidden first, so that the change of size does not show
    // in the window.
    const auto oldBounds = panel->getBounds();
    const bool wasVisible = panel->isVisible();
    panel->setVisible (false);
    panel->setBounds (0, 0, width, height);

    ManualPanel::PanelShot shot;
    // At a scale of 1.0 one image pixel is one unit of the screen's layout, so the button areas
    // below can be used on the image unchanged.
    shot.image = panel->createComponentSnapshot ({0, 0, width, height}, false, 1.0f);
    // Has to happen before the old bounds return, while the buttons still stand where the picture
    // shows them. Button bounds are relative to their direct parent and are converted to the
    // screen's own coordinates; a name without a button gets no entry.
    for (const auto& name : names)
        if (auto* button = findButtonWithText (*panel, name))
            shot.areas[name] = panel->getLocalArea (button->getParentComponent(), button->getBounds());

    // Bounds first, then visibility, so that a visible screen reappears at its proper size.
    panel->setBounds (oldBounds);
    panel->setVisible (wasVisible);
    return shot;
}

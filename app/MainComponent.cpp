#include "app/MainComponent.h"

#include "app/PanelActivity.h"
#include "app/PanelFactory.h"
#include "app/ScreenTable.h"
#include "engine/MicCalibration.h"
#include "engine/Version.h"
#include "engine/ReferenceLevels.h"
#include "guide/MenuInfoPanel.h"
#include "panels/levels/LevelMatchPanel.h"
#include "panels/response/RTAPanel.h"
#include "panels/setup/ChannelsPanel.h"
#include "panels/setup/ReferenceLevelPanel.h"
#include "panels/setup/XoverPanel.h"
#include "panels/timephase/SweepPanel.h"
#include "panels/timephase/XoverAlignPanel.h"

namespace
{
constexpr int sidebarWidth = 232;
constexpr int topBand = 72;
constexpr int bottomBand = 84;
constexpr int autoBarSpace = 64;
} // namespace

const std::array<MainComponent::PanelInfo, 25>& MainComponent::panelTable()
{
    static const std::array<PanelInfo, 25> table = []
    {
        std::array<PanelInfo, 25> t{};
        auto& rows = screensInSidebarOrder();
        jassert (rows.size() == t.size());
        for (size_t i = 0; i < t.size() && i < rows.size(); ++i)
            t[i] = {rows[i]->id, rows[i]->title, rows[i]->group};
        return t;
    }();
    return table;
}

const MainComponent::PanelInfo* MainComponent::findPanelInfo (const juce::String& id)
{
    for (auto& row : panelTable())
        if (id == row.id)
            return &row;
    return nullptr;
}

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

MainComponent::MainComponent() : MainComponent (PanelFactory (&createPanel)) {}

MainComponent::MainComponent (PanelFactory panelFactory) : factory (std::move (panelFactory))
{
    tooltipWindow.setName ("tooltip");
    setLookAndFeel (&lookAndFeel);

    // The saved microphone calibration comes back; a file that no longer loads is forgotten.
    MicCalibration::instance().loadSaved();

    // A failure to open a device is not reported here: the status line then shows no device.
    engine.reopenDevice();

    buildUI();
    startTimer (500);
    updateStatus();
    setSize (1440, 900);
}

MainComponent::~MainComponent()
{
    stopTimer();
    engine.shutdownAudio();
    setLookAndFeel (nullptr);

    // Screens go in the reverse order of their creation; each stops its own activity.
    currentPanel = nullptr;
    while (!panels.empty())
        panels.pop_back();
}

void MainComponent::buildUI()
{
    sidebar = std::make_unique<SidebarComponent>();
    sidebar->onSelect = [this] (const juce::String& id)
    {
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

    for (auto* id : panelCreationOrder())
    {
        auto panel = factory ? factory (id, *this) : nullptr;
        if (panel == nullptr)
            panel = createPanel (id, *this);
        panels.emplace_back (id, std::move (panel));
    }

    wireScreens();

    for (auto& [id, panel] : panels)
        addChildComponent (*panel);

    menuInfo = std::make_unique<MenuInfoPanel>();
    addChildComponent (*menuInfo);

    showPanel ("device");
}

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
        };
        if (auto* xover = panelAs<XoverPanel> ("xover"))
            xover->setActiveChannels (channels->getActiveChannels());
        if (auto* sweep = panelAs<SweepPanel> ("sweep"))
            sweep->setChannels (channels->getActiveChannels());
        if (auto* levelMatch = panelAs<LevelMatchPanel> ("levelmatch"))
            levelMatch->setChannels (channels->getActiveChannels());
    }

    if (auto* manual = panelAs<ManualPanel> ("manual"))
        manual->panelShotProvider = [this] (const juce::String& id, int width, int height,
                                            const juce::StringArray& names)
        { return capturePanelShot (id, width, height, names); };

    // Calibration distribution: every change of the microphone calibration, and the saved one at start-up.
    if (auto* reference = panelAs<ReferenceLevelPanel> ("reflevel"))
        reference->onCalibrationChanged = [this] (float offsetDb, bool calibrated)
        {
            if (auto* rta = panelAs<RTAPanel> ("rta"))
                rta->setCalibration (calibrated, offsetDb);
        };
    if (auto& levels = ReferenceLevels::instance(); levels.micCalibrated.load())
        if (auto* rta = panelAs<RTAPanel> ("rta"))
            rta->setCalibration (true, levels.micCalOffset.load());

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
}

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

    juce::Component::SafePointer<MainComponent> safeThis (this);
    juce::AlertWindow::showAsync (options,
                                  [safeThis] (int result)
                                  {
                                      if (safeThis == nullptr)
                                          return;
                                      if (result == 1)
                                          safeThis->showPanel ("channels");
                                      else if (safeThis->sidebar != nullptr)
                                          safeThis->sidebar->setSelected (safeThis->currentId);
                                  });
}

void MainComponent::showPanel (const juce::String& id)
{
    if (id == "xover" && !hasActiveSpeakerChannels())
    {
        refuseCrossover();
        return;
    }

    if (currentPanel != nullptr)
    {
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

    currentPanel = panelForId (id);
    if (currentPanel == nullptr)
        currentPanel = panelForId ("liveeq");
    if (currentPanel != nullptr)
    {
        currentPanel->setBounds (contentArea());
        currentPanel->setVisible (true);
    }

    if (sidebar != nullptr)
        sidebar->setSelected (id);
    if (tabBar != nullptr)
        tabBar->setActiveForPanel (id);

    if (menuInfo != nullptr)
    {
        if (auto* info = findMenuInfo (id))
            menuInfo->setInfo (info->title, info->body);
        else
            menuInfo->setInfo (id, {});
        layoutMenuInfo();
        menuInfo->toFront (false);
    }

    repaint();
}

void MainComponent::startAutoMode()
{
    // The guided mode is not available yet: the manual mode stays as it is.
}

juce::Rectangle<int> MainComponent::contentArea() const
{
    auto width = juce::jmax (0, getWidth() - sidebarWidth - 32);
    auto height = juce::jmax (0, getHeight() - topBand - bottomBand - 16);
    if (autoMode)
        height -= juce::jmin (height, autoBarSpace);
    return {sidebarWidth + 16, topBand + 8, width, height};
}

void MainComponent::layoutMenuInfo()
{
    if (menuInfo == nullptr)
        return;
    auto area = contentArea();
    auto body = menuInfo->bodyHeightFor (juce::jmax (40, area.getWidth() - 32));
    auto height = juce::jlimit (70, juce::jmax (70, area.getHeight() - 40), body + 60);
    menuInfo->setBounds (area.getX(), area.getY(), area.getWidth(), height);
}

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
        statusLabel.setBounds (area.getWidth() - 72, h - t - 20, 310, 18);
    }

    if (currentPanel != nullptr)
        currentPanel->setBounds (area);

    layoutMenuInfo();
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff000000));
    g.setColour (juce::Colour (0x9938383a));
    if (getWidth() > 200)
        g.fillRect (200, 47, getWidth() - 200, 1);
    if (getWidth() > 0)
        g.fillRect (0, getHeight() - 24, getWidth(), 1);
}

juce::String MainComponent::statusText (juce::AudioIODevice* device)
{
    if (device == nullptr)
        return juce::String ("TZO v") + tzo::versionString + "  |  JUCE";

    auto k = ((int) device->getCurrentSampleRate()) / 1000;
    auto b = device->getCurrentBufferSizeSamples();
    return juce::String (k) + " kHz  |  " + juce::String (b) + " buf  |  TZO v" + tzo::versionString;
}

void MainComponent::updateStatus()
{
    statusLabel.setText (statusText (engine.deviceManager.getCurrentAudioDevice()),
                         juce::dontSendNotification);
}

void MainComponent::timerCallback()
{
    updateStatus();
}

namespace
{
juce::Button* findButtonWithText (juce::Component& parent, const juce::String& text)
{
    for (auto* child : parent.getChildren())
    {
        if (auto* button = dynamic_cast<juce::Button*> (child); button != nullptr && button->getButtonText() == text)
            return button;
        if (auto* found = findButtonWithText (*child, text))
            return found;
    }
    return nullptr;
}
} // namespace

ManualPanel::PanelShot MainComponent::capturePanelShot (const juce::String& id, int width, int height,
                                                        const juce::StringArray& names)
{
    auto* panel = panelForId (id);
    if (panel == nullptr || id == "manual" || width <= 0 || height <= 0)
        return {};

    const auto oldBounds = panel->getBounds();
    const bool wasVisible = panel->isVisible();
    panel->setVisible (false);
    panel->setBounds (0, 0, width, height);

    ManualPanel::PanelShot shot;
    shot.image = panel->createComponentSnapshot ({0, 0, width, height}, false, 1.0f);
    for (const auto& name : names)
        if (auto* button = findButtonWithText (*panel, name))
            shot.areas[name] = panel->getLocalArea (button->getParentComponent(), button->getBounds());

    panel->setBounds (oldBounds);
    panel->setVisible (wasVisible);
    return shot;
}

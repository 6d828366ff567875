#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "app/SidebarComponent.h"
#include "app/TZOLookAndFeel.h"
#include "app/TabBar.h"
#include "app/WhenOnScreen.h"
#include "engine/AudioEngine.h"
#include "engine/EqCorrections.h"
#include "guide/AutoFlow.h"
#include "guide/AutoStatusBar.h"
#include "guide/ManualPanel.h"

#include <array>
#include <functional>
#include <memory>
#include <vector>

class MenuInfoPanel;

/** The content of the main window and the owner of everything the user works with: the look and feel,
    the sidebar, the tab bar, the help card and one instance of each of the 25 screens. Shows one screen at
    a time and switches by screen id; the screen it leaves is told to stop (PanelActivity::deactivate).

    Screens never talk to each other directly: wireScreens() installs the function objects through which
    they exchange data.
*/
class MainComponent : public juce::Component, private juce::Timer, private juce::ChangeListener
{
public:
    /** Builds the screen for an id. The default builds the program's screens (PanelFactory.cpp). */
    using PanelFactory =
        std::function<std::unique_ptr<juce::Component> (const juce::String& id, MainComponent&)>;

    MainComponent();
    explicit MainComponent (PanelFactory factory);
    ~MainComponent() override;

    /** One row of the screen table: id, title and workflow group. */
    struct PanelInfo
    {
        const char* id;
        const char* title;
        const char* group;
    };

    static const std::array<PanelInfo, 25>& panelTable();
    static const PanelInfo* findPanelInfo (const juce::String& id);

    /** Screen ids in the order the screens are created (and destroyed in reverse). */
    static const std::array<const char*, 25>& panelCreationOrder();

    /** Shows a screen: refuses "xover" while no speaker channel is selected, deactivates the screen it
        leaves, updates titles, sidebar, tab and help card. An unknown id shows the live EQ screen. */
    void showPanel (const juce::String& id);

    /** Opens the default device again after it was lost (the Simulated device when no other opens). */
    void reopenAudioDevice();

    /** Starts (or restarts) the AUTO mode at its first step (sidebar's last row, or the start-up choice). */
    void startAutoMode();

    /** Enters an AUTO step: status bar, the step's screen and its guide; past the last step the mode ends. */
    void goToAutoStep (int index);

    /** Judges the current AUTO step and reacts to the verdict (the status bar's confirm button). */
    void advanceAutoStep();

    /** Opens the current AUTO step's guide again, without a verdict. */
    void showAutoGuide();

    /** A fresh snapshot of everything the AUTO checks read. */
    void fillAutoContext (AutoFlow::Context& ctx);

    AutoStatusBar* getAutoBar() const noexcept { return autoBar.get(); }
    int getAutoStep() const noexcept { return autoStep; }
    const std::vector<AutoFlow::Verdict::State>& getAutoStates() const noexcept { return autoStates; }

    /** Opens the guide window; tests replace it to follow the flow without windows. */
    std::function<void (const AutoFlow::Step&, int index, int total, AutoFlow::Verdict,
                        std::function<void()> onGoToPanel, std::function<void()> onSkip,
                        std::function<void()> onBackTo)>
        launchAutoGuide;

    juce::Component* panelForId (const juce::String& id) const;

    /** The screen of an id as its own class, or null while that id still has another class. */
    template <typename PanelType> PanelType* panelAs (const juce::String& id) const
    {
        return dynamic_cast<PanelType*> (panelForId (id));
    }

    juce::Rectangle<int> contentArea() const;
    void layoutMenuInfo();

    const juce::String& getCurrentId() const noexcept { return currentId; }
    juce::Component* getCurrentPanel() const noexcept { return currentPanel; }

    /** Renders a screen off-screen at the given size and locates its buttons by their texts. Empty for an
        unknown id, the manual itself, or a size that is not positive; the screen is left as it was. */
    ManualPanel::PanelShot capturePanelShot (const juce::String& id, int width, int height,
                                             const juce::StringArray& names);

    /** The status line for a device (null: no device open). */
    static juce::String statusText (juce::AudioIODevice* device);

    /** The status line: the device's, or why no device runs when the engine knows a reason. */
    static juce::String statusText (juce::AudioIODevice* device, const juce::String& deviceProblem);

    /** The last notice shown to the user in a message box (settings set aside, device lost). */
    const juce::String& getLastNotice() const noexcept { return lastNotice; }

    void paint (juce::Graphics&) override;
    void resized() override;

    // Children that tests and the AUTO driver reach.
    SidebarComponent* getSidebar() const noexcept { return sidebar.get(); }
    TabBar* getTabBar() const noexcept { return tabBar.get(); }
    MenuInfoPanel* getMenuInfo() const noexcept { return menuInfo.get(); }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::Label& getSubtitleLabel() noexcept { return subtitleLabel; }
    juce::Label& getStatusLabel() noexcept { return statusLabel; }
    juce::TextButton& getHelpButton() noexcept { return helpButton; }

    /** True while the AUTO mode runs (layout leaves room for its status bar). */
    bool autoMode = false;

    TZOLookAndFeel lookAndFeel;

    /** The program's one audio engine; every measuring screen receives it in its constructor. */
    AudioEngine engine;

private:
    void buildUI();
    void wireScreens();
    void wireSessionScreen();
    bool hasActiveSpeakerChannels();
    void refuseCrossover();
    void toggleHelp();
    void timerCallback() override;
    void updateStatus();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showNotice (const juce::String& title, const juce::String& message);
    void handleDeviceLost (const juce::String& problem);

    std::function<void()> showStepPanel (const AutoFlow::Step& step);
    std::function<void()> goToNextStep();
    std::function<void()> goBackFrom (const AutoFlow::Step& step);
    void endAutoMode();

    PanelFactory factory;
    std::unique_ptr<AutoStatusBar> autoBar;
    int autoStep = 0;
    std::vector<AutoFlow::Verdict::State> autoStates;
    std::unique_ptr<SidebarComponent> sidebar;
    std::vector<std::pair<juce::String, std::unique_ptr<juce::Component>>> panels;
    juce::Component* currentPanel = nullptr;
    juce::String currentId;
    juce::Label titleLabel, subtitleLabel, statusLabel;
    std::unique_ptr<MenuInfoPanel> menuInfo;
    std::unique_ptr<TabBar> tabBar;
    juce::TooltipWindow tooltipWindow{nullptr, 600};
    juce::TextButton helpButton{"?"};
    bool helpVisible = false;
    juce::String lastNotice;
    WhenOnScreen whenOnScreen{*this};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};

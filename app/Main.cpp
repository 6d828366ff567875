#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/Version.h"

class TZOApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TZO"; }
    const juce::String getApplicationVersion() override { return tzo::versionString; }
    bool moreThanOneInstanceAllowed() override { return false; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<juce::DocumentWindow> ("TZO", juce::Colours::black,
                                                         juce::DocumentWindow::allButtons);
        window->setUsingNativeTitleBar (true);
        window->centreWithSize (1440, 900);
        window->setVisible (true);
    }

    void shutdown() override { window.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> window;
};

START_JUCE_APPLICATION (TZOApplication)

#include <juce_gui_basics/juce_gui_basics.h>

/** An empty window of the program's size and nothing else: what the framework alone costs at idle (its
    repaint timer, its timer thread, the window system), measured by bench/idle_cpu.sh beside the program. */
class EmptyWindowApp : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "TZO idle floor"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override { window = std::make_unique<Window>(); }

    void shutdown() override { window = nullptr; }

private:
    struct Window : juce::DocumentWindow
    {
        Window()
            : juce::DocumentWindow ("TZO idle floor", juce::Colours::black, juce::DocumentWindow::allButtons)
        {
            setUsingNativeTitleBar (true);
            centreWithSize (1440, 900);
            setVisible (true);
        }

        void closeButtonPressed() override { juce::JUCEApplication::getInstance()->systemRequestedQuit(); }
    };

    std::unique_ptr<Window> window;
};

START_JUCE_APPLICATION (EmptyWindowApp)

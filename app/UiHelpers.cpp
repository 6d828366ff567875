/*
 * Shared helpers for button colours, volume texts, dialog sizes and control rows. They keep no
 * state of their own. The dialog functions build on each other: launchDarkWindow asks for the size
 * on the main display, which is worked out by dialogContentSizeWithin from plain numbers.
 */
#include "app/UiHelpers.h"

namespace
{
constexpr juce::uint32 green = 0xff30d158;
constexpr juce::uint32 red = 0xffff453a;

// Sets the same colours for the on and off states, so toggling doesn't change the look.
void setButtonColours (juce::Component& button, juce::uint32 face)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (face));
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (face));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.repaint();
}
} // namespace

void styleStartStopButton (juce::TextButton& button)
{
    // The toggle state stands for running: off shows the green face, on the red one. Code that
    // starts or stops by other means has to set the toggle state too.
    button.setClickingTogglesState (true);
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (green));
    button.setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colour (red));
    button.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    button.repaint();
}

void styleGreenButton (juce::Component& button)
{
    setButtonColours (button, green);
}

void styleRedButton (juce::Component& button)
{
    setButtonColours (button, red);
}

// 50 % gives 0.5 * 0.5 = 0.25, and 20 * log10 (0.25) is about -12 dB. Zero is kept away from the
// logarithm, and tiny values are held at -100 dB.
float volumePercentToDb (double percent)
{
    auto p = juce::jlimit (0.0, 1.0, percent / 100.0);
    auto g = (float) (p * p);
    if (g > 0.0f)
        return juce::jmax (-100.0f, 20.0f * std::log10 (g));
    return -100.0f;
}

juce::String volumePercentText (double percent)
{
    // The shown percentage drops its fraction while the level keeps it: 0.5 % reads "0%  -92.0
    // dB", not mute.
    auto n = (int) percent;
    auto d = volumePercentToDb (percent);
    if (d <= -99.0f)
        return juce::String (n) + "%  mute";
    return juce::String (n) + "%  " + juce::String (d, 1) + " dB";
}

juce::Rectangle<int> dialogContentSizeWithin (int width, int height, juce::Rectangle<int> userArea)
{
    // A native title bar and the window's edges take about 40 px; keep a little of the screen around it.
    constexpr int titleBarAndFrame = 40, margin = 16;
    // On a 1366 x 768 area, a request for 800 x 900 becomes 800 x 696 (768 - 40 - 32). The lower
    // limit of 1 keeps the size from reaching zero or below on a tiny area.
    return {juce::jmax (1, juce::jmin (width, userArea.getWidth() - 2 * margin)),
            juce::jmax (1, juce::jmin (height, userArea.getHeight() - titleBarAndFrame - 2 * margin))};
}

juce::Rectangle<int> dialogContentSizeOnScreen (int width, int height)
{
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        return dialogContentSizeWithin (width, height, display->userArea);
    return {width, height};
}

void centreOnScreen (juce::Component& window, int width, int height)
{
    // The framework's own centring reads the main display without asking whether there is one.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        window.centreWithSize (width, height);
    else
        window.setSize (width, height);
}

void launchDarkWindow (juce::Component* content, const juce::String& title)
{
    // On a small screen the window would reach below it with its buttons: its content gets smaller instead.
    const auto size = dialogContentSizeOnScreen (content->getWidth(), content->getHeight());
    // The window takes its size from the content, so this has to come before the launch.
    content->setSize (size.getWidth(), size.getHeight());

    juce::DialogWindow::LaunchOptions options;
    // The window deletes the content when it goes: pass an object made with new, and don't delete
    // it or keep it on the stack.
    options.content.setOwned (content);
    options.dialogTitle = title;
    options.dialogBackgroundColour = juce::Colours::black;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = true;
    options.useBottomRightCornerResizer = false;
    options.componentToCentreAround = nullptr;
    options.launchAsync();
}

void placeLeft (juce::Rectangle<int>& row, juce::Component& c, int width)
{
    // The margin comes out of the given width: 80 takes 80 off the row and leaves a control 76
    // wide. Successive calls fill the row from left to right.
    c.setBounds (row.removeFromLeft (width).reduced (2));
}

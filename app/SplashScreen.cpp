/*
 * Shows a title-bar-less start-up window and drives it from a timer. The constructor opens the
 * window and starts the timer; each tick derives the progress from the tick count and asks for a
 * repaint, and paint sizes the bar from that progress. The last tick stops the timer, runs the
 * callback and ends the object's life.
 */
#include "app/SplashScreen.h"

#include "app/UiHelpers.h"

#include "TZOBinaryData.h"

SplashScreen::SplashScreen() : juce::DocumentWindow ("TZO", juce::Colour (0xff08101c), 0, true)
{
    logo = juce::ImageCache::getFromMemory (TZOBinaryData::splash_png, TZOBinaryData::splash_pngSize);
    setUsingNativeTitleBar (false);
    setTitleBarHeight (0);
    setResizable (false, false);
    centreOnScreen (*this, 480, 320);
    setAlwaysOnTop (true);
    setVisible (true);
    startTimer (tickMs);
}

void SplashScreen::tick()
{
    ++ticks;
    // Clamped because ticks go on after the bar is full: tick 40 gives 0.5, and ticks 80 to 90 all
    // give 1.
    progress = juce::jmin ((float) ticks / (float) fullAtTick, 1.0f);
    repaint();

    if (ticks >= lastTick)
    {
        stopTimer();
        auto finished = std::move (onFinished);
        onFinished = nullptr;
        if (finished)
            finished();
        // Must stay last: no member may be used after it.
        delete this;
    }
}

void SplashScreen::paint (juce::Graphics& g)
{
    auto w = (float) getWidth();
    auto h = (float) getHeight();

    g.setColour (juce::Colour (0xff08101c));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 16.0f);

    if (logo.isValid())
        g.drawImage (logo, 160, 30, 160, 160, 0, 0, logo.getWidth(), logo.getHeight());

    g.setColour (juce::Colour (0xffe8f0ff));
    g.setFont (juce::Font (22.0f, juce::Font::bold));
    g.drawText ("TZO - Orvalis", 0, 200, 480, 28, juce::Justification::centred, false);

    g.setColour (juce::Colour (0xff4a6a9a));
    g.setFont (juce::Font (11.0f));
    g.drawText ("v0.2.0  |  JUCE Edition", 0, 230, 480, 18, juce::Justification::centred, false);

    g.setColour (juce::Colour (0xff3a5a8a));
    g.setFont (juce::Font (10.5f));
    g.drawText ("Car audio measurement workbench", 0, 250, 480, 16, juce::Justification::centred, false);

    g.setColour (juce::Colour (0xff1a2a40));
    g.fillRoundedRectangle (80.0f, 282.0f, 320.0f, 6.0f, 3.0f);

    if (progress > 0.0f)
    {
        // The gradient spans the whole track, 80 to 400, not the filled part, so a colour keeps
        // its place while the bar grows.
        g.setGradientFill (juce::ColourGradient (juce::Colour (0xff00c9a7), 80.0f, 282.0f,
                                                 juce::Colour (0xff7c3aed), 400.0f, 282.0f, false));
        g.fillRoundedRectangle (80.0f, 282.0f, progress * 320.0f, 6.0f, 3.0f);
    }

    g.setColour (juce::Colour (0xff1e2a42));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (w - 1.0f, 0.0f), juce::jmax (h - 1.0f, 0.0f), 16.0f,
                            1.0f);
}

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/TZOLookAndFeel.h"
#include "tests/TestSupport.h"

namespace tzo::test
{
    /** Saves a snapshot of a component, drawn in the program's look and feel (so Hangul shows), as PNG in
        the artefacts folder; returns the file. */
    inline juce::File saveSnapshot (juce::Component& c, const juce::String& name)
    {
        TZOLookAndFeel lookAndFeel;
        c.setLookAndFeel (&lookAndFeel);
        auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        c.setLookAndFeel (nullptr);
        auto file = artifactsFolder().getChildFile (name + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (image, out);
        return file;
    }
} // namespace tzo::test

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Pieces the two level screens (channel level match, left/right level) share. */
namespace levelscreen
{
/** "Out: All" (id 1) and "Out: 1" ... "Out: 8" (ids 2 ... 9) with the routing tooltip. */
void fillOutputBox (juce::ComboBox& box);

/** Device output of an output-box id: -1 (every output) for ids below 2, else id - 2. */
int outputForId (int id);

/** The output-box id showing a device output (-1: every output). */
int idForOutput (int output);

/** The message shown while the chosen device output is not enabled, so that nothing is heard. */
juce::String outputNotEnabledText (int output);

/** Green look of an idle row play button; red look while it plays. */
void styleRowPlayButton (juce::TextButton& button, bool isPlaying);

/** "--" at -119 dB and below, else the level with one decimal. */
juce::String levelText (float db);

/** A level bar: track, fill of clamp((v + 60) / 60, 0, 1) at least as wide as the bar is high. */
float levelFraction (float db);
} // namespace levelscreen

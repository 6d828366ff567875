#pragma once

#include "guide/ManualPanel.h"

#include <utility>
#include <vector>

/** Turns a help body into manual blocks: "[heading]" lines, paragraphs, "1) item" lists and "[팁]" notes. */
std::vector<ManualPanel::Block> parseMenuBody (const char* body);

/** The buttons a screen's manual chapter marks on its snapshot: (label, description), in order. */
std::vector<std::pair<juce::String, juce::String>> manualButtonHelpFor (const juce::String& id);

/** The example a screen's manual chapter ends with, or an empty string. */
juce::String manualExampleFor (const juce::String& id);

/** The screens that get a chapter of their own in the manual, in chapter order. */
const juce::StringArray& manualScreenIds();

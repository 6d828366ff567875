#pragma once

#include <juce_graphics/juce_graphics.h>

#include <utility>
#include <vector>

/** Titled screen snapshots for the reports, in the order the reports show them. */
using ReportImageList = std::vector<std::pair<juce::String, juce::Image>>;

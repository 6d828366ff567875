#pragma once
// Stands in front of the real module for engine/ sources: the engine links no GUI module.
#error "engine code must not include juce_opengl: engine/ builds without GUI modules"

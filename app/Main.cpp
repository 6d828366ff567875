/*
 * Generates the program's entry point, which creates and runs TZOApplication.
 */
#include "app/TZOApplication.h"

START_JUCE_APPLICATION (TZOApplication)

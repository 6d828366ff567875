#pragma once

#include <juce_core/juce_core.h>

/** The sentences every reader of a user's file shows when the file cannot be read, whatever it holds. */
namespace FileReadMessages
{
juce::String notFound();

/** The file, or a folder on its path, may not be read by this user. */
juce::String noPermission();

/** The file could not be opened for another cause (an errno). */
juce::String cannotOpen (int errorNumber);

/** The name is a FIFO, socket or device, which is never opened as a file (nor replaced by one): a clause
    without its full stop, which a reader ends with its advice and a writer with the path. */
juce::String specialFile();

/** A read failed part-way (an errno: a disk error, a pulled stick). */
juce::String readFailed (int errorNumber);
} // namespace FileReadMessages

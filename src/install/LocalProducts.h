#pragma once

#include <juce_core/juce_core.h>

// What is installed is never recorded by the Hub: every answer is read afresh from the
// registry and the file system, so it follows the installers without a refresh step.

// The project's version, set once in CMakeLists.txt.
inline const juce::String hubVersion (JUCE_APPLICATION_VERSION_STRING);

// The catalogue ids the Hub treats apart: itself, and the main product the voice model comes with.
inline const juce::String hubProductId ("hub");
inline const juce::String mainProductId ("vocalglaze");

juce::String displayName (const juce::String& productId, const juce::String& productName);
juce::String installedVersion (const juce::String& productName);
// The registry values installedVersion reads, in the order it reads them, in each view.
juce::StringArray versionValuePaths (const juce::String& productName);
// A value of the product's uninstall entry, as Windows lists it under Apps.
juce::String uninstallValuePath (const juce::String& productName, const juce::String& valueName);
juce::StringArray registryNames (const juce::String& productName);
juce::File pluginLocation (const juce::String& productName);
void showInFolder (const juce::String& productName);

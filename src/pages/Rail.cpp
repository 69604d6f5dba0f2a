#include "view/HubView.h"

void HubView::drawRail (juce::Graphics&, juce::Rectangle<float>) {}

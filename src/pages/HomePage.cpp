#include "view/HubView.h"

void HubView::paintHome (juce::Graphics&, juce::Rectangle<float>) { contentHeight = 0; }

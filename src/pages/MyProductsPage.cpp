#include "view/HubView.h"

void HubView::paintMyProducts (juce::Graphics&, juce::Rectangle<float>) { contentHeight = 0; }
void HubView::drawProductCard (juce::Graphics&, juce::Rectangle<float>, const HubClient::Product&) {}

#include "view/HubView.h"

#include "install/LocalProducts.h"

const HubClient::Product* HubView::hubUpdate() const
{
    for (const auto& product : client.getProducts())
        if (product.id == "hub" && product.version.isNotEmpty() && compareVersions (hubVersion, product.version) < 0)
            return &product;

    return nullptr;
}

void HubView::paintUpdates (juce::Graphics&, juce::Rectangle<float>) { contentHeight = 0; }
void HubView::drawUpdateRow (juce::Graphics&, juce::Rectangle<float>&, const juce::String&, const juce::String&, const juce::String&,
                             const juce::String&, Action, int, bool, const HubClient::Product*) {}
void HubView::drawHubBanner (juce::Graphics&, juce::Rectangle<float>, const HubClient::Product&) {}
void HubView::updateHub() {}
int HubView::countUpdates() const { return 0; }

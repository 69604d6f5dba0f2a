/*
 * Finds a product's artwork among the bundled HubArt resources by a name built from its id,
 * falling back to the view's artImage when there is none.
 */
#include "look/Artwork.h"

#include "HubArt.h"
#include "view/HubView.h"

juce::String artworkResourceName (const juce::String& productId)
{
    // An id "a-b" becomes "a_b_png".
    return productId.replaceCharacter ('-', '_') + "_png";
}

juce::Image artworkNamed (const juce::String& resourceName)
{
    int size = 0;
    if (const auto* data = HubArt::getNamedResource (resourceName.toRawUTF8(), size))
        return juce::ImageCache::getFromMemory (data, size);

    return {};
}

juce::Image HubView::productImage (const HubClient::Product& product) const
{
    const auto image = artworkNamed (artworkResourceName (product.id));
    return image.isValid() ? image : artImage;
}

#include "view/HubView.h"

#include "install/LocalProducts.h"

// A long catalogue asks for hundreds of versions on every frame, and on Windows each is up
// to four registry reads: what was read stays until the registry may have changed. A paint
// asks that once, as it starts; anything else asks every time.
juce::String HubView::installedVersionOf (const juce::String& productName) const
{
    if (! painting)
        forgetInstalledVersionsIfRegistryChanged();

    if (const auto known = installedVersions.find (productName); known != installedVersions.end())
        return known->second;

    const auto version = shotStage != nullptr ? shotStage->installedVersion (productName) : installedVersion (productName);
    installedVersions.emplace (productName, version);
    return version;
}

updates::InstalledVersion HubView::installedVersionLookup() const
{
    return [this] (const juce::String& productName) { return installedVersionOf (productName); };
}

void HubView::forgetInstalledVersionsIfRegistryChanged() const
{
    if (platform::registryMayHaveChanged())
    {
        installedVersions.clear();
        registryChangeUnseen = true;
    }
}

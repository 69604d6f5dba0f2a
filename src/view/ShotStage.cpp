#include "view/ShotStage.h"

#include "install/LocalProducts.h"

ShotStage::ShotStage (const juce::String& state)
{
    if (state != "signin" && state != "signin-error" && state != "splash")
        demoVersion = "0.4.1";

    if (state == "installing")
        installProgress = 0.67f;
}

juce::String ShotStage::installedVersion (const juce::String& productName) const
{
    if (demoVersion.isEmpty())
        return ::installedVersion (productName);

    return productName.equalsIgnoreCase ("VOCALGLAZE") ? demoVersion : juce::String();
}

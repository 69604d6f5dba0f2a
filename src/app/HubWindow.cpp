#include "app/HubWindow.h"

#include "app/ScaledHub.h"
#include "look/Palette.h"

HubWindow::HubWindow()
    : juce::DocumentWindow ("Glaze Hub", Palette::window, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    // Left to itself the window would keep the keyboard when it is activated; given away,
    // the focus goes to the view, which leads it through everything it paints.
    setWantsKeyboardFocus (false);
}

// Back from another program, which may have installed or removed something.
void HubWindow::activeWindowStatusChanged()
{
    juce::DocumentWindow::activeWindowStatusChanged();

    if (auto* hub = dynamic_cast<ScaledHub*> (getContentComponent()); hub != nullptr && isActiveWindow())
        hub->getView().noticeMachineChanges();
}

void HubWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

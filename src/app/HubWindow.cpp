#include "app/HubWindow.h"

#include "look/Palette.h"

HubWindow::HubWindow()
    : juce::DocumentWindow ("Glaze Hub", Palette::window, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
    // Left to itself the window would keep the keyboard when it is activated; given away,
    // the focus goes to the view, which leads it through everything it paints.
    setWantsKeyboardFocus (false);
}

void HubWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

#include "app/HubWindow.h"

#include "look/Palette.h"

HubWindow::HubWindow()
    : juce::DocumentWindow ("Glaze Hub", Palette::window, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton, true)
{
}

void HubWindow::closeButtonPressed()
{
    juce::JUCEApplication::getInstance()->systemRequestedQuit();
}

#include "app/HubApplication.h"

START_JUCE_APPLICATION (HubApplication)

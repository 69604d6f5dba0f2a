/*
 * Lowers every character but the first, so "SIGN IN FAILED" reads "Sign in failed".
 */
#include "account/ServiceTexts.h"

juce::String toSentenceCase (const juce::String& text)
{
    if (text.isEmpty())
        return text;

    return text.substring (0, 1) + text.substring (1).toLowerCase();
}

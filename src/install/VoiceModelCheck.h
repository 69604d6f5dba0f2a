#pragma once

#include <juce_core/juce_core.h>

// Whether the plug-in's voice model is on this computer, in either place the plug-in looks
// for it: the user's documents folder, or the shared one under the common application-data
// folder, where any user may create files. A file counts only when its bytes are the
// model's, or, on Windows, when it and its folder belong to the administrators or the
// system, so that no other user can have put it there.
//
// Hashing the model takes a moment, so a file whose digest matched is remembered by its
// size and modification time in a small file in the Hub's data folder: the window and the
// command line are separate runs, and each would otherwise hash it again. Only this user
// can write there, and any change to the file's bytes changes what is remembered.
class VoiceModelCheck
{
public:
    struct Model
    {
        juce::String url, sha256;
        juce::int64 bytes = -1; // -1: not known beforehand
    };

    // The model this Hub fetches: the real one, or, for tests and demos, one named in
    // GV_HUB_VOICE_MODEL as "URL SHA256 BYTES" and served from this machine.
    static Model configured();

    explicit VoiceModelCheck (Model model);

    bool isPresent() const;
    bool isTheModel (const juce::File& file) const;

    // For a file the Hub has just put in place after checking its digest itself.
    void remember (const juce::File& file) const;

    static juce::File userPlace();
    static juce::File sharedPlace();

private:
    juce::int64 largestToHash() const;
    static void keep (const juce::var& stamp);

    Model model;
};

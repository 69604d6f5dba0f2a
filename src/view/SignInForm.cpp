/*
 * Styles the two sign-in editors and wires their Return keys, checks and sends a sign-in from
 * doSignIn, and paints the form around the editors. doSignIn and its completion set
 * requestInFlight, signInFailed, signInMessage and page, and paintSignIn reads them on the next
 * paint to choose the button label and whether to show the failure well. The completion takes the
 * view as its argument rather than capturing this, and every outcome ends with updateSignInFields
 * and a repaint.
 */
#include "view/HubView.h"

#include "account/ServiceAddresses.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    // Both fields share this look. The placeholder is drawn in dim ink only while the field is
    // empty, and single-line mode makes Return end the entry and reach the onReturnKey handlers
    // set in setUpSignInEditors.
    void styleEditor (juce::TextEditor& editor, const juce::String& placeholder)
    {
        editor.setFont (ui::mediumFont (17.0f));
        editor.setColour (juce::TextEditor::backgroundColourId, Palette::well);
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFF2A2036));
        editor.setColour (juce::TextEditor::focusedOutlineColourId, Palette::accent);
        editor.setColour (juce::TextEditor::textColourId, Palette::ink);
        editor.setColour (juce::CaretComponent::caretColourId, Palette::accentLight);
        editor.setColour (juce::TextEditor::highlightColourId, Palette::accent.withAlpha (0.3f));
        editor.setColour (juce::TextEditor::highlightedTextColourId, Palette::ink);
        editor.setTextToShowWhenEmpty (placeholder, Palette::inkDim);
        editor.setIndents (16, 15);
        editor.setMultiLine (false);
    }

    // The label sits in an 18-pixel strip whose top is 24 pixels above the editor, which leaves a
    // 6-pixel gap, so it follows the editor wherever it is laid out. The colour and font are
    // whatever the caller last set on g.
    void drawFieldLabel (juce::Graphics& g, const juce::TextEditor& editor, const juce::String& label)
    {
        const auto b = editor.getBounds().toFloat();
        g.drawText (label, juce::Rectangle<float> (b.getX(), b.getY() - 24, b.getWidth(), 18), juce::Justification::centredLeft, true);
    }
} // namespace

void HubView::setUpSignInEditors()
{
    styleEditor (emailEditor, "you@example.com");
    // The placeholder shows both forms the key field accepts.
    styleEditor (keyEditor, "#1001   or   VGLZ-XXXX-XXXX-XXXX");

    emailEditor.setTitle ("E-mail");
    keyEditor.setTitle ("Order number or license key");
    // Focus orders 1 and 2 make Tab go from the e-mail field to the key field.
    emailEditor.setExplicitFocusOrder (1);
    keyEditor.setExplicitFocusOrder (2);

    // Return in the e-mail field goes on to the key while that is still empty.
    emailEditor.onReturnKey = [this]
    {
        if (keyEditor.getText().trim().isEmpty())
            keyEditor.grabKeyboardFocus();
        else
            doSignIn();
    };
    keyEditor.onReturnKey = [this] { doSignIn(); };
}

// A press while a request is pending is ignored, so two sign-ins never overlap.
void HubView::doSignIn()
{
    if (requestInFlight)
        return;

    const auto email = emailEditor.getText().trim();
    const auto credential = keyEditor.getText().trim();

    // Input that fails the local check gets the same failure state a refused reply would, and no
    // request is sent.
    if (! HubFlow::canSignIn (email, credential))
    {
        signInFailed = true;
        signInMessage = "Enter your e-mail and your order number or key.";
        announce ("Not accepted. " + signInMessage);
        repaint();
        return;
    }

    // This is set before the request so the repaint already shows "Pouring...".
    requestInFlight = true;
    repaint();

    flow.signIn (email, credential, whileShowing ([] (HubView& view, bool ok, const juce::String& message)
                                {
                                    // This is cleared first in every outcome, so the button label
                                    // comes back either way.
                                    view.requestInFlight = false;

                                    if (ok)
                                    {
                                        view.signInFailed = false;
                                        view.signInMessage.clear();
                                        view.page = home;
                                    }
                                    else
                                    {
                                        view.signInFailed = true;
                                        // An empty message falls back to rejectedKeyText;
                                        // otherwise the service's wording is shown in sentence
                                        // case.
                                        view.signInMessage = message.isNotEmpty() ? toSentenceCase (message) : rejectedKeyText;

                                        // Signed in all the same: the catalogue that should follow did not
                                        // come, and the frame that is shown now has to say so.
                                        if (view.client.isSignedIn())
                                        {
                                            view.page = home;
                                            view.showToast (view.signInMessage, false);
                                        }
                                        else
                                            view.announce ("Not accepted. " + view.signInMessage);
                                    }

                                    view.updateSignInFields();
                                    view.repaint();
                                }),
                 announceBusyService());
}

// The layout uses fixed coordinates: the column is 440 wide at x 330, centred in a 1100-wide view
// (330 + 440 + 330).
void HubView::paintSignIn (juce::Graphics& g)
{
    drawLevelBars (g, { 0, 686, 1100, 26 }, 1.0f, 0.14f, true);

    drawArtwork (g, "logo", logoImage, { 445, 30, 210, 104 }, 1.0f);

    g.setColour (Palette::accent);
    g.setFont (ui::boldFont (12.0f).withExtraKerningFactor (0.18f));
    g.drawText ("SIGN IN TO YOUR SHELF", juce::Rectangle<float> (330, 138, 440, 20), juce::Justification::centred, true);

    g.setColour (Palette::ink);
    g.setFont (ui::boldFont (44.0f));
    g.drawText ("Pour it in.", juce::Rectangle<float> (330, 158, 440, 58), juce::Justification::centred, true);

    g.setColour (Palette::inkMuted);
    g.setFont (ui::regularFont (15.0f));
    g.drawFittedText ("Enter the e-mail and the order number or license key from your receipt.",
                      { 330, 216, 440, 44 }, juce::Justification::centredTop, 2, 1.0f);

    g.setColour (Palette::inkMuted);
    g.setFont (ui::boldFont (11.5f).withExtraKerningFactor (0.12f));
    drawFieldLabel (g, emailEditor, "E-MAIL");
    drawFieldLabel (g, keyEditor, "ORDER NUMBER OR LICENSE KEY");

    // Three 1-pixel rings at 1, 2 and 3 pixels out, with corner radii 7, 8 and 9, in 18% black,
    // give each editor a soft edge.
    g.setColour (juce::Colours::black.withAlpha (0.18f));
    for (auto* editor : { &emailEditor, &keyEditor })
        for (int j = 1; j <= 3; ++j)
            g.drawRoundedRectangle (editor->getBounds().toFloat().expanded ((float) j), (float) j + 6.0f, 1.0f);

    // Everything below the editors is placed from the key editor's bottom, so moving the editors
    // moves the well, button, link and toast with them.
    auto y = (float) keyEditor.getBottom() + 14;

    // With a failure, the 50-tall well plus a 12 gap moves y on by 62, putting the button 76 below
    // the key editor; without one it sits 22 below (14 + 8).
    if (signInFailed)
    {
        drawWell (g, { 330, y, 440, 50 }, 9);
        drawStatusDot (g, 344, y + 16, Palette::alert);

        g.setColour (Palette::alert.interpolatedWith (Palette::ink, 0.3f));
        g.setFont (ui::boldFont (11.5f).withExtraKerningFactor (0.12f));
        g.drawText ("NOT ACCEPTED", juce::Rectangle<float> (360, y + 7, 396, 18), juce::Justification::centredLeft, true);

        g.setColour (Palette::inkMuted);
        g.setFont (ui::regularFont (13.5f));
        g.drawText (signInMessage.isNotEmpty() ? signInMessage : rejectedKeyText,
                    juce::Rectangle<float> (360, y + 25, 396, 18), juce::Justification::centredLeft, true);
        y += 62;
    }
    else
    {
        y += 8;
    }

    // In flight takes priority over a failure, so a retry shows "Pouring..." rather than "Try
    // again".
    const auto label = requestInFlight ? "Pouring..." : (signInFailed ? "Try again" : "Pour in Glaze");
    drawButton (g, { 330, y, 440, 48 }, label, Action::signIn, -1, {}, ButtonStyle::primary);

    // This line is 114 below the button's top: the 48-tall button plus a 66 gap.
    const auto y2 = y + 114;
    g.setColour (Palette::inkDim);
    g.setFont (ui::regularFont (13.5f));
    g.drawText ("Having trouble?", juce::Rectangle<float> (330, y2, 216, 20), juce::Justification::centredRight, true);
    drawLink (g, { 554, y2, 216, 20 }, "Contact support", Action::openLink, -1, service::contactPage, juce::Justification::centredLeft);

    // The line is recorded on every paint, whether or not a toast is drawn, so it always matches
    // the current layout.
    signInToastLine = { 330, y2 + 26, 440, 20 };
    // While the failure well is shown, the toast is not drawn, because the well already carries
    // the message.
    if (toast.isNotEmpty() && ! signInFailed)
    {
        g.setColour (toastGood ? Palette::accentLight : Palette::alert);
        g.setFont (ui::mediumFont (14.0f));
        g.drawText (toast, signInToastLine, juce::Justification::centred, true);
    }
}

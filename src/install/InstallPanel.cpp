/*
 * Starts install and roll-back jobs through flow, shows at once what came of each start, and
 * paints the panel of a running job by polling the HubInstaller for its phase, progress and byte
 * counts. A staged install shown by shotStage takes the place of the installer's progress and
 * phase while it lasts. Each number or phase the panel draws is also handed to markLiveText with a
 * getter that reads it again and, for some, a drawer built by textIn. The percent, phase and
 * detail rows sit below a title and beside moving bars; each row is sized from what remains of the
 * area.
 */
#include "view/HubView.h"

#include "install/ByteSizes.h"
#include "install/DownloadName.h"
#include "install/LocalProducts.h"
#include "install/UpdateRules.h"
#include "look/Fonts.h"
#include "look/Palette.h"

namespace
{
    juce::String installedToast (const juce::String& message)
    {
        // An exact match with the installer's restart text picks the restart wording; every other
        // success message, whatever it says, gets the rescan wording.
        if (message == HubInstaller::restartNeededText)
            return "Ready to pour. Windows must restart to finish the install.";

        return "Ready to pour. Rescan plug-ins in your DAW.";
    }

    // A number the panel shows, drawn the same way by a whole frame and by a meter frame.
    auto textIn (juce::Rectangle<float> area, const juce::Font& font, juce::Colour colour, juce::Justification justification)
    {
        // Captures copies of the area, font, colour and justification, so the drawer can be kept
        // after this call and draws the same way each time it is used.
        return [area, font, colour, justification] (juce::Graphics& g, const juce::String& text)
        {
            g.setColour (colour);
            g.setFont (font);
            g.drawText (text, area, justification, true);
        };
    }
} // namespace

void HubView::setVoiceModelSource (const juce::String& url, const juce::String& sha256)
{
    flow.setVoiceModelSource (url, sha256);
}

void HubView::install (const HubClient::Product& product)
{
    // On failure the installer's own message is shown as it is; the last bool of the callback is
    // not used here.
    const auto onInstalled = whileShowing ([] (HubView& view, bool ok, const juce::String& message, bool)
                                           { view.showToast (ok ? installedToast (message) : message, ok); });

    // The refusal is passed as a function and is asked for only when the start was refused; it
    // captures product by reference, so it may be called only during showJobStart.
    showJobStart (flow.install (product, onInstalled, modelDoneToast()), product, [this, &product] { return flow.refusalFor (product); });
}

// A model job that could not start is dropped without a word; it comes with the next install.
HubFlow::Done HubView::modelDoneToast()
{
    return whileShowing ([] (HubView& view, bool ok, const juce::String& message)
                         {
                             if (message.isNotEmpty())
                                 view.showToast (message, ok);
                         });
}

void HubView::rollBack (const HubClient::Product& product)
{
    // The version is read once, when the roll-back is asked for, so the success toast names that
    // version even if the offer changes while the job runs.
    const auto version = rollBackOffer (product);
    const auto onRolledBack = whileShowing ([version] (HubView& view, bool ok, const juce::String& message, bool)
                                            { view.showToast (ok ? "Back to " + version + ". Rescan plug-ins in your DAW." : message, ok); });

    showJobStart (flow.rollBack (product, onRolledBack, modelDoneToast()), product, [this, &product] { return flow.rollBackRefusal (product); });
}

// What the window shows at once of a job it asked for: the panel or the Queued button, the
// refusal's words, or the download page when the catalogue names no installer to run.
void HubView::showJobStart (HubFlow::InstallStart start, const HubClient::Product& product, const std::function<juce::String()>& refusal)
{
    // Started and queued jobs only need a repaint, since the panel or Queued button comes from
    // state; sealed and busy starts show nothing.
    switch (start)
    {
        case HubFlow::InstallStart::started:
        case HubFlow::InstallStart::queued:
            return repaint();

        case HubFlow::InstallStart::webPageOnly:
            return openDownloadPage (downloadPage (product));

        case HubFlow::InstallStart::refused:
            return showToast (refusal(), false);

        case HubFlow::InstallStart::sealed:
        case HubFlow::InstallStart::busy:
            return;
    }
}

// A waiting job's button stays where it was, quieter, and pressing it again changes nothing.
void HubView::drawJobButton (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& label, Action action, const juce::String& productId,
                             const juce::String& name)
{
    // The Hub's own update is queued under hubProductId, not under the row's product id.
    const auto queued = flow.isQueued (action == Action::updateHub ? juce::String (hubProductId) : productId);
    // The name is appended to give the button's accessible words, for example "Install Foo" or
    // "Foo, queued".
    drawButton (g, area, queued ? juce::String (queuedLabel) : label, action, -1, productId, queued ? ButtonStyle::secondary : ButtonStyle::primary,
                queued ? name + ", queued" : label + " " + name);
}

void HubView::openDownloadPage (const juce::String& url)
{
    openWebPage (url, "Opened the download page in your browser.");
}

bool HubView::isInstalling (const juce::String& productId) const
{
    // A staged install counts only for mainProductId.
    if (installer.isThreadRunning() && installer.getProductId() == productId)
        return true;

    return isShowingStagedInstall() && productId == mainProductId;
}

float HubView::displayProgress() const
{
    if (isShowingStagedInstall())
        return shotStage->getInstallProgress();

    // Any phase but downloading shows a full bar, so checking and installing read as 1.0.
    return installer.getPhase() == HubInstaller::downloading ? installer.getProgress() : 1.0f;
}

juce::String HubView::installPhaseText() const
{
    if (isShowingStagedInstall())
        return "Installing AU component...";

    // Idle, done and failed give an empty phase row.
    switch (installer.getPhase())
    {
        case HubInstaller::uninstalling: return "Running the uninstaller...";
        case HubInstaller::checking:    return installer.isUsingKeptInstaller() ? "Using the kept installer..." : "Checking the download...";
        case HubInstaller::installing:  return "Installing VST3, AU and standalone...";
        case HubInstaller::downloading: return installer.isModelJob() ? "Downloading the TALK voice model..." : "Mixing the batch... downloading";
        case HubInstaller::idle:
        case HubInstaller::done:
        case HubInstaller::failed:      break;
    }

    return {};
}

void HubView::sampleTransferRate()
{
    // Bytes are sampled only while the download runs; any other moment resets the rate, so a later
    // download does not average across the pause.
    if (installer.isThreadRunning() && installer.getPhase() == HubInstaller::downloading)
        transferRate.add (now(), installer.getBytesReceived());
    else
        transferRate.reset();
}

// What the job is getting its installer from: the bytes as they come, or the kept copy.
// Nothing before the server has said anything: "0 KB" would only look like a stall.
juce::String HubView::installDetailText() const
{
    if (isShowingStagedInstall() || ! installer.isThreadRunning())
        return {};

    if (installer.isUsingKeptInstaller())
        return juce::String (juce::CharPointer_UTF8 ("Kept installer \xc2\xb7 no download"));

    // Checking and installing show no detail line.
    if (installer.getPhase() != HubInstaller::downloading)
        return {};

    // Short enough for the narrowest panel's row.
    if (const auto wait = installer.getBusyHostWaitSeconds(); wait > 0)
        return juce::String (juce::CharPointer_UTF8 ("Host busy \xc2\xb7 retrying in ")) + juce::String (wait) + " s";

    const auto received = installer.getBytesReceived(), total = installer.getBytesTotal();
    // Before the server answers, received is 0 and total is -1 (unknown), so the row stays blank;
    // once either is positive the transfer text is shown.
    if (received <= 0 && total <= 0)
        return {};

    return transferText (received, total, transferRate.bytesPerSecond());
}

void HubView::drawInstallPanel (juce::Graphics& g, juce::Rectangle<float> area, const HubClient::Product& product)
{
    const auto x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    g.setColour (Palette::accent);
    g.setFont (ui::boldFont (11.0f).withExtraKerningFactor (0.14f));
    const auto title = installer.isModelJob()       ? juce::String ("Downloading the voice model")
                       : installer.isUninstallJob() ? "Uninstalling " + displayName (product.id, product.name)
                                                    : "Installing " + displayName (product.id, product.name);
    // The title row takes at most 18 units, then the bar band at most 34 and the percent column at
    // most 50 from the right.
    const auto t = juce::jmin (h, 18.0f);
    g.drawText (title.toUpperCase(), juce::Rectangle<float> (x, y, w, t), juce::Justification::centredLeft, true);

    const auto y1 = y + t, h1 = h - t;
    const auto band = juce::jmin (h1, 34.0f);
    const auto pw = juce::jmin (w, 50.0f);

    // The bars get the progress as a function and take the width left of the percent column,
    // clamped to zero on a very narrow panel.
    drawMovingBars (g, { x, y1 + 2, juce::jmax (0.0f, w - pw), juce::jmax (0.0f, band - 4) }, [this] { return displayProgress(); }, 1.0f);

    const auto percent = progressText();
    const juce::Rectangle<float> percentArea { x + w - pw, y1, pw, band };
    const auto drawPercent = textIn (percentArea, ui::boldFont (17.0f), Palette::ink, juce::Justification::centredRight);
    drawPercent (g, percent);
    // The percent area is marked with a getter and the same drawer, so it can be redrawn on its
    // own from the current progress text.
    markLiveText (percentArea, percent, [this] { return progressText(); }, drawPercent);

    const auto phase = installPhaseText();
    const juce::Rectangle<float> phaseRow { x, y1 + band, w, juce::jmin (h1 - band, 20.0f) };
    auto phaseArea = phaseRow;

    // The Cancel link takes up to 64 units from the right of the phase row, and the phase text is
    // drawn only in what is left.
    if (! isShowingStagedInstall() && flow.canCancelInstall())
        drawLink (g, phaseArea.removeFromRight (juce::jmin (phaseArea.getWidth(), 64.0f)), "Cancel", Action::cancelInstall, -1,
                  product.id, juce::Justification::centredRight, "Cancel installing " + displayName (product.id, product.name));

    g.setColour (Palette::inkMuted);
    g.setFont (ui::regularFont (13.5f));
    g.drawText (phase, phaseArea, juce::Justification::centredLeft, true);

    // The whole row, painted the usual way: the phase that ends the download also takes
    // the Cancel link away.
    markLiveText (phaseRow, phase, [this] { return installPhaseText(); });

    // Where the panel is tall enough, a row of its own beneath the phase.
    if (const auto room = y + h - phaseRow.getBottom(); room >= 16.0f)
    {
        // The detail row gets at most 18 units of the room left below the phase row, and only when
        // that room is at least 16.
        const juce::Rectangle<float> detailRow { x, phaseRow.getBottom(), w, juce::jmin (room, 18.0f) };
        const auto detail = installDetailText();
        const auto drawDetail = textIn (detailRow, ui::monoFont (13.0f), Palette::inkMuted, juce::Justification::centredLeft);
        drawDetail (g, detail);
        markLiveText (detailRow, detail, [this] { return installDetailText(); }, drawDetail);
    }

    // zones.size() is taken now, so the entry records how many zones existed when this panel was
    // drawn.
    readouts.push_back ({ area, area, title, installValueText(), product.id, zones.size() });
}

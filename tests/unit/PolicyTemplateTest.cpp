#include "support/StudioPolicy.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>

// The policy template an administrator loads into the Group Policy editor or Intune: both
// files well-formed, every reference between them resolving, and the key and value names
// those the Hub reads. A name that resolves nowhere shows in the editor as the raw
// reference, or makes it refuse the whole template.
namespace
{
    const juce::File templates (HUB_POLICY_TEMPLATES);

    std::unique_ptr<juce::XmlElement> parse (const juce::File& file, juce::String& error)
    {
        juce::XmlDocument document (file);
        auto root = document.getDocumentElement();
        error = document.getLastParseError();
        return root;
    }

    void forEachElement (const juce::XmlElement& root, const std::function<void (const juce::XmlElement&)>& visit)
    {
        visit (root);
        for (auto* child : root.getChildIterator())
            forEachElement (*child, visit);
    }

    // The ids of the elements with this tag, anywhere below root.
    juce::StringArray idsOf (const juce::XmlElement& root, const juce::String& tag, const juce::String& attribute)
    {
        juce::StringArray ids;
        forEachElement (root, [&] (const juce::XmlElement& e) { if (e.hasTagName (tag)) ids.add (e.getStringAttribute (attribute)); });
        return ids;
    }

    // Every "$(kind.name)" in any attribute below root.
    juce::StringArray references (const juce::XmlElement& root, const juce::String& kind)
    {
        juce::StringArray found;
        forEachElement (root, [&] (const juce::XmlElement& e)
                        {
                            for (int i = 0; i < e.getNumAttributes(); ++i)
                            {
                                const auto value = e.getAttributeValue (i);
                                if (value.startsWith ("$(" + kind + ".") && value.endsWith (")"))
                                    found.add (value.fromFirstOccurrenceOf (".", false, false).dropLastCharacters (1));
                            }
                        });
        return found;
    }
} // namespace

TEST (PolicyTemplate, IsWellFormedAndEveryReferenceResolves)
{
    juce::String admxError, admlError;
    const auto admx = parse (templates.getChildFile ("GlazeHub.admx"), admxError);
    const auto adml = parse (templates.getChildFile ("en-US/GlazeHub.adml"), admlError);
    ASSERT_TRUE (admx != nullptr && admxError.isEmpty()) << admxError;
    ASSERT_TRUE (adml != nullptr && admlError.isEmpty()) << admlError;
    EXPECT_TRUE (admx->hasTagName ("policyDefinitions"));
    EXPECT_TRUE (adml->hasTagName ("policyDefinitionResources"));

    const auto strings = idsOf (*adml, "string", "id");
    for (const auto& name : references (*admx, "string"))
        EXPECT_TRUE (strings.contains (name)) << "$(string." << name << ") has no text in the ADML";

    const auto presentations = idsOf (*adml, "presentation", "id");
    for (const auto& name : references (*admx, "presentation"))
        EXPECT_TRUE (presentations.contains (name)) << "$(presentation." << name << ") has no presentation in the ADML";

    const auto elements = idsOf (*admx, "text", "id");
    for (const auto& name : idsOf (*adml, "textBox", "refId"))
        EXPECT_TRUE (elements.contains (name)) << "the text box " << name << " shows no element of a policy";

    const auto categories = idsOf (*admx, "category", "name");
    for (const auto& name : idsOf (*admx, "parentCategory", "ref"))
        EXPECT_TRUE (categories.contains (name)) << "no category " << name;

    const auto supported = idsOf (*admx, "definition", "name");
    for (const auto& name : idsOf (*admx, "supportedOn", "ref"))
        if (name.isNotEmpty())
            EXPECT_TRUE (supported.contains (name)) << "no supportedOn definition " << name;
}

TEST (PolicyTemplate, SetsTheValuesTheHubReads)
{
    juce::String error;
    const auto admx = parse (templates.getChildFile ("GlazeHub.admx"), error);
    ASSERT_TRUE (admx != nullptr) << error;

    juce::StringArray written;
    forEachElement (*admx, [&] (const juce::XmlElement& policy)
                    {
                        if (! policy.hasTagName ("policy"))
                            return;

                        const auto name = policy.getStringAttribute ("name");
                        EXPECT_EQ (policy.getStringAttribute ("key"), StudioPolicy::key) << name;
                        EXPECT_EQ (policy.getStringAttribute ("class"), "Both") << "the machine and users alike";

                        // A switch's Disabled is the Hub's 0 and its Enabled the Hub's 1.
                        if (auto* enabled = policy.getChildByName ("enabledValue"))
                        {
                            const auto* disabled = policy.getChildByName ("disabledValue");
                            ASSERT_NE (disabled, nullptr) << name;
                            EXPECT_EQ (idsOf (*enabled, "decimal", "value").joinIntoString (","), "1") << name;
                            EXPECT_EQ (idsOf (*disabled, "decimal", "value").joinIntoString (","), "0") << name;
                        }
                        const auto valueName = policy.getStringAttribute ("valueName");
                        written.add (valueName.isNotEmpty() ? valueName : idsOf (policy, "text", "valueName").joinIntoString (","));
                    });

    EXPECT_EQ (written.joinIntoString (" "), "HubUpdates KeepInstallers AccountService");
}

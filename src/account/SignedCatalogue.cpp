/*
 * Reads a signed catalogue from its stored or received form, checks it, and only then reads the
 * document it carries. checkCatalogue takes its steps in a fixed order: find a key for the key id
 * and service, verify the signature over the raw document bytes, parse and shape-check the
 * document, then refuse a serial below the last one accepted. The strict UTC timestamps the
 * document carries are read and written here too, without the machine's time zone.
 */
#include "account/SignedCatalogue.h"

#include "account/BoundedJson.h"
#include "account/CatalogueKeys.h"
#include "platform/Platform.h"

namespace
{
    constexpr int keyIdLength = 16;

    std::optional<juce::MemoryBlock> fromBase64 (const juce::var& value)
    {
        juce::MemoryOutputStream bytes;
        // Non-strings and empty strings are refused before decoding, so a number in the field is
        // never turned into bytes by way of its text.
        if (! value.isString() || value.toString().isEmpty() || ! juce::Base64::convertFromBase64 (bytes, value.toString()))
            return std::nullopt;

        return bytes.getMemoryBlock();
    }

    bool isKeyId (const juce::String& text)
    {
        // Exactly sixteen lowercase hex digits; uppercase letters are refused.
        return text.length() == keyIdLength && text.containsOnly ("0123456789abcdef");
    }

    bool isPin (const juce::var& value)
    {
        const auto text = value.toString();
        // Sixty-four lowercase hex digits; a non-string value whose text happened to match is
        // still refused by the isString test.
        return value.isString() && text.length() == 64 && text.containsOnly ("0123456789abcdef");
    }

    bool readPins (const juce::var& list, juce::StringArray& pins)
    {
        const auto* entries = list.getArray();
        if (entries == nullptr)
            return false;

        // One bad entry fails the whole list, while an empty array passes and adds nothing. Pins
        // are appended to whatever the list already holds.
        for (const auto& entry : *entries)
        {
            if (! isPin (entry))
                return false;

            pins.add (entry.toString());
        }

        return true;
    }

    // A product's own "signers", when it has them, must be pins too: a malformed list
    // cannot be told apart from a tampered one.
    bool productsAreShaped (const juce::Array<juce::var>& products)
    {
        // Products that are not objects, and objects without "signers", pass here; only a signers
        // list that is present is checked.
        for (const auto& product : products)
        {
            juce::StringArray own;
            if (product.isObject() && product.hasProperty ("signers") && ! readPins (product["signers"], own))
                return false;
        }

        return true;
    }

    std::optional<CatalogueDocument> readDocument (const juce::MemoryBlock& bytes)
    {
        const auto parsed = parseBoundedJson (bytes.toString());
        if (! parsed.isObject())
            return std::nullopt;

        CatalogueDocument document;
        const auto serial = parsed["serial"];
        // A non-string "expires" is handed over as empty text, which parseUtcTime refuses.
        const auto expires = parseUtcTime (parsed["expires"].isString() ? parsed["expires"].toString() : juce::String());
        const auto* products = parsed["products"].getArray();

        // The serial must be an integer of at least 1 (a JSON 3.5 is refused), and the top-level
        // "signers" list is required, unlike a product's own.
        if (! (serial.isInt() || serial.isInt64()) || (juce::int64) serial < 1 || ! expires.has_value() || products == nullptr
            || ! readPins (parsed["signers"], document.signers) || ! productsAreShaped (*products))
            return std::nullopt;

        document.serial = (juce::int64) serial;
        document.expires = *expires;
        document.products = *products;
        return document;
    }

    bool isDigits (const juce::String& text, int start, int count)
    {
        // The length test refuses text that ends before start plus count, where substring would
        // return fewer characters that still pass containsOnly.
        return text.substring (start, start + count).containsOnly ("0123456789") && text.substring (start, start + count).length() == count;
    }
} // namespace

std::optional<SignedCatalogue> SignedCatalogue::from (const juce::var& field)
{
    if (! field.isObject())
        return std::nullopt;

    auto document = fromBase64 (field["document"]);
    auto signature = fromBase64 (field["signature"]);
    const auto keyId = field["key"].toString();

    // The key must be a string in the field itself, so a numeric key is refused even when its
    // digits would pass isKeyId.
    if (! document || ! signature || ! field["key"].isString() || ! isKeyId (keyId))
        return std::nullopt;

    return SignedCatalogue { std::move (*document), std::move (*signature), keyId };
}

juce::var SignedCatalogue::toVar() const
{
    auto* object = new juce::DynamicObject();
    // Writes the same three fields that from reads, so a stored catalogue reads back through from
    // with the same bytes.
    object->setProperty ("document", juce::Base64::toBase64 (document.getData(), document.getSize()));
    object->setProperty ("signature", juce::Base64::toBase64 (signature.getData(), signature.getSize()));
    object->setProperty ("key", keyId);
    return juce::var (object);
}

CatalogueCheck checkCatalogue (const SignedCatalogue& catalogue, const juce::String& serviceUrl, juce::int64 lastSerial)
{
    using Verdict = CatalogueCheck::Verdict;

    // The lookup takes the service address as well as the key id, so the same id can find a key
    // for one service and none for another.
    const auto* key = findCatalogueKey (catalogue.keyId, serviceUrl);
    if (key == nullptr)
        return { Verdict::unknownKey, {} };

    // Nothing of the document is read before the signature over its bytes holds.
    if (! platform::verifyP256Signature (key->publicKeyInfo, catalogue.document, catalogue.signature))
        return { Verdict::badSignature, {} };

    auto document = readDocument (catalogue.document);
    if (! document)
        return { Verdict::notShaped, {} };

    // A serial equal to lastSerial is accepted, so the catalogue already kept passes its own check
    // again.
    if (document->serial < lastSerial)
        return { Verdict::olderSerial, {} };

    return { Verdict::accepted, std::move (*document) };
}

juce::String refusalText (CatalogueCheck::Verdict verdict)
{
    switch (verdict)
    {
        case CatalogueCheck::Verdict::unknownKey:   return "THE CATALOGUE IS SIGNED WITH A KEY THIS HUB DOES NOT KNOW. NOTHING FROM IT IS USED.";
        case CatalogueCheck::Verdict::badSignature: return "THE CATALOGUE FAILED ITS SIGNATURE CHECK. NOTHING FROM IT IS USED.";
        case CatalogueCheck::Verdict::notShaped:    return "THE CATALOGUE IS NOT IN A FORM THIS HUB READS. NOTHING FROM IT IS USED.";
        case CatalogueCheck::Verdict::olderSerial:  return "THE SERVICE SENT AN OLDER CATALOGUE THAN THE ONE KEPT HERE. NOTHING FROM IT IS USED.";
        case CatalogueCheck::Verdict::accepted:     break;
    }

    // An accepted catalogue has no refusal, so it yields empty text.
    return {};
}

std::optional<juce::Time> parseUtcTime (const juce::String& text)
{
    // Example: "2026-12-12T09:30:00Z" passes; a missing Z, a space in place of T, or fractional
    // seconds all fail on length or position.
    if (text.length() != 20 || ! isDigits (text, 0, 4) || text[4] != '-' || ! isDigits (text, 5, 2) || text[7] != '-'
        || ! isDigits (text, 8, 2) || text[10] != 'T' || ! isDigits (text, 11, 2) || text[13] != ':' || ! isDigits (text, 14, 2)
        || text[16] != ':' || ! isDigits (text, 17, 2) || text[19] != 'Z')
        return std::nullopt;

    const auto year = text.substring (0, 4).getIntValue(), month = text.substring (5, 7).getIntValue(),
               day = text.substring (8, 10).getIntValue(), hours = text.substring (11, 13).getIntValue(),
               minutes = text.substring (14, 16).getIntValue(), seconds = text.substring (17, 19).getIntValue();

    // The day is bounded only to 1 to 31 here, whatever the month.
    if (year < 1970 || month < 1 || month > 12 || day < 1 || day > 31 || hours > 23 || minutes > 59 || seconds > 59)
        return std::nullopt;

    // The final false asks juce::Time for UTC rather than local time, and the month it takes is
    // zero-based.
    return juce::Time (year, month - 1, day, hours, minutes, seconds, 0, false);
}

// Days to a civil date by the proleptic Gregorian rules, so the text never depends on the
// machine's time zone or on a C library's shared buffer.
juce::String formatUtcTime (juce::Time time)
{
    const auto seconds = time.toMilliseconds() / 1000;
    const auto days = seconds / 86400, secondOfDay = seconds % 86400;

    // Example: time 0 gives days 0, z 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear
    // 306, monthIndex 10, day 1, month 1 and year 1970.
    const auto z = days + 719468;
    // An era is 146097 days, the length of 400 Gregorian years, so the leap rules repeat exactly
    // inside each one.
    const auto era = z / 146097;
    const auto dayOfEra = z - era * 146097;
    const auto yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const auto dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const auto monthIndex = (5 * dayOfYear + 2) / 153;
    const auto day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // Month indices count from March, so 10 and 11 are January and February, which belong to the
    // following year.
    const auto month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const auto year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    return juce::String::formatted ("%04d-%02d-%02dT%02d:%02d:%02dZ", (int) year, (int) month, (int) day, (int) (secondOfDay / 3600),
                                    (int) (secondOfDay / 60 % 60), (int) (secondOfDay % 60));
}

// The global section's handlers: panic, the donation page and the FM mix drag.

#include "PluginEditor.h"

#include "../processor/PluginProcessor.h"

#include <cmath>

#if __has_include("DonationPage.h")
 #include "DonationPage.h" // the build's setting
#endif
#ifndef VANTREL_DONATE_URL
 #define VANTREL_DONATE_URL ""
#endif

void QuillfenAudioProcessorEditor::panicClicked()
{
    // The audio thread takes the request back at the start of its next block, so a
    // press is never lost and nothing waits on a lock.
    processor.panicRequested.exchange (true);
    showStatusMessage (&panicButton, "PANIC! ALL VOICES STOPPED");
}

//==============================================================================
juce::String QuillfenAudioProcessorEditor::builtInDonationUrl()
{
    return juce::String::fromUTF8 (VANTREL_DONATE_URL);
}

namespace
{
bool isHexDigit (juce::juce_wchar c) noexcept
{
    return juce::CharacterFunctions::getHexDigitValue (c) >= 0;
}

bool isAsciiAlphaNumeric (juce::juce_wchar c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A host name or dotted address: labels of letters, digits and inner hyphens.
bool isHostName (const juce::String& host)
{
    if (host.isEmpty() || host.length() > 253)
        return false;

    for (const auto& label : juce::StringArray::fromTokens (host, ".", ""))
    {
        if (label.isEmpty() || label.length() > 63 || label.startsWithChar ('-') || label.endsWithChar ('-'))
            return false;

        for (auto c : label)
            if (! isAsciiAlphaNumeric (c) && c != '-')
                return false;
    }
    return ! host.startsWithChar ('.') && ! host.endsWithChar ('.') && ! host.contains ("..");
}

bool isBracketedAddress (const juce::String& host)
{
    if (host.length() < 4 || ! host.startsWithChar ('[') || ! host.endsWithChar (']'))
        return false;

    for (auto c : host.substring (1, host.length() - 1))
        if (! isHexDigit (c) && c != ':' && c != '.')
            return false;
    return true;
}
} // namespace

bool QuillfenAudioProcessorEditor::isAcceptableDonationUrl (const juce::String& address)
{
    static const juce::String scheme ("https://");

    if (address.length() > 2048 || ! address.startsWithIgnoreCase (scheme))
        return false;

    // The browser is started through a shell with the address in double quotes: only
    // the characters an address may hold, and none the shell reads inside quotes.
    static const juce::String allowed ("-._~:/?#[]@!&'()*+,;=%");
    for (int i = 0; i < address.length(); ++i)
    {
        const auto c = address[i];
        if (! isAsciiAlphaNumeric (c) && ! allowed.containsChar (c))
            return false;
        if (c == '%' && ! (isHexDigit (address[i + 1]) && isHexDigit (address[i + 2])))
            return false;
    }

    const auto rest = address.substring (scheme.length());
    const auto authorityEnd = rest.indexOfAnyOf ("/?#");
    const auto authority = authorityEnd < 0 ? rest : rest.substring (0, authorityEnd);

    // "https://bank.example@elsewhere.example" is not the page it seems to be.
    if (authority.containsChar ('@'))
        return false;

    auto host = authority;
    const auto portStart = authority.lastIndexOfChar (':');
    if (portStart >= 0 && authority.lastIndexOfChar (']') < portStart)
    {
        const auto port = authority.substring (portStart + 1);
        if (port.isEmpty() || ! port.containsOnly ("0123456789") || port.length() > 5 || port.getIntValue() > 65535)
            return false;
        host = authority.substring (0, portStart);
    }

    return isHostName (host) || isBracketedAddress (host);
}

void QuillfenAudioProcessorEditor::setDonationUrl (const juce::String& address)
{
    donationUrl = isAcceptableDonationUrl (address) ? address : juce::String();
    donateButton.setVisible (donationUrl.isNotEmpty());
}

void QuillfenAudioProcessorEditor::openDonationPage()
{
    // Whether a browser came up is not reported back; there is nothing to do about it.
    if (donationUrl.isNotEmpty() && seams.openUrl != nullptr)
        seams.openUrl (juce::URL (donationUrl));
}

//==============================================================================
float QuillfenAudioProcessorEditor::getFmMix() const
{
    const auto* mix = processor.parameters.getParameter ("fm_mix");
    return mix != nullptr ? mix->getValue() : 0.0f;
}

void QuillfenAudioProcessorEditor::setFmMix (float normalised)
{
    // Inside the drag's gesture; a value that is not a number leaves the mix alone.
    if (auto* mix = processor.parameters.getParameter ("fm_mix"); mix != nullptr && ! std::isnan (normalised))
        mix->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, normalised));
}

void QuillfenAudioProcessorEditor::setFmMixDragging (bool dragging)
{
    auto* mix = processor.parameters.getParameter ("fm_mix");
    if (mix == nullptr || dragging == fmMixGestureOpen)
        return;

    fmMixGestureOpen = dragging;
    if (dragging)
        mix->beginChangeGesture();
    else
        mix->endChangeGesture();
}

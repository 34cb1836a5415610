#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the editor takes from outside itself: the clock its status messages and
// click windows count in, and the way it opens a web page. The plug-in uses the
// framework's millisecond counter and the default browser; tests put in their own,
// so that they need no sleeping and open no browser.
struct EditorSeams
{
    // A 32-bit millisecond count that wraps: compare two readings by their signed difference.
    std::function<juce::uint32()> now = [] { return juce::Time::getMillisecondCounter(); };
    // Reports whether the page could be handed to a browser.
    std::function<bool (const juce::URL&)> openUrl = [] (const juce::URL& url) { return url.launchInDefaultBrowser(); };
};

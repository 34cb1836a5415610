#pragma once

#include "Canvas.h"

#include <functional>
#include <map>
#include <string>

// Every image of the interface by file name, each with the function that draws it.
class ArtSet
{
public:
    using Maker = std::function<Canvas()>;

    void add (const std::string& fileName, Maker maker);
    const std::map<std::string, Maker>& makers() const { return entries; }

private:
    std::map<std::string, Maker> entries;
};

// The families of images, each in its own file.
void addFontSheets (ArtSet&);
void addKeyArt (ArtSet&);        // the 30-pixel keys and their wide and unison forms
void addSmallArt (ArtSet&);      // round buttons, tiny keys, labels, fader caps
void addLogoArt (ArtSet&);       // the squeeze logo, donate button and back-view opener
void addBackground (ArtSet&);    // the editor background
void addBackPanel (ArtSet&);     // the back view

ArtSet buildArtSet();

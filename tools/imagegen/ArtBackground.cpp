// The editor background: panels, frames, screens and every label, placed from the
// editor's own layout table so that the controls drawn over it line up.

#include "ArtSet.h"
#include "Keys.h"
#include "Palette.h"

#include "editor/EditorLayout.h"

namespace
{
using namespace EditorLayout;

Canvas background()
{
    Canvas c (width, height, colours::navy);
    return c;
}
} // namespace

void addBackground (ArtSet& art)
{
    art.add ("the_vantrel.png", [] { return background(); });
}

// Renders the whole editor window the way a host shows it: a real effect, its editor attached to a
// headless host window at the adapter's size, driven into the requested state by the same events a person
// would make (Tab for the focus ring, a double click and typing for the entry field, a held press on the
// power button, a click on the help button, F1). With the popover or the panel open, the picture shows
// them where they stand next to the editor. Main thread; allocates.
#pragma once

#include "platform/bundle.h"

#include <string>

namespace zrv::snapshot {

struct EditorOptions {
    double value = 0.5;
    bool on = true;
    bool pressed = false; // the power button held down
    int width = 157;      // the adapter's size in points; must pass its size rules
    int height = 159;
    int focus = -1;       // keyboard focus ring: 0 knob, 1 power, 2 undo, 3 redo; -1 none
    bool entry = false;   // the value entry field open
    std::u16string typed; // text typed into the open field
    double scale = 1;     // pixels per point
    bool menu = false;    // the help popover open (a click on the help button)
    bool report = false;  // the issue report panel open (F1)
};

// False with a message in `error` when the editor cannot be built, sized or written.
bool renderEditor(const platform::Bundle& bundle, const EditorOptions& options, const std::string& pngPath,
                  std::string& error);

} // namespace zrv::snapshot

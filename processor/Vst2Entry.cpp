// The entry point a VST 2 host calls. Built into the plug-in library only: the
// framework's own entry is renamed by the build and opened through the guard.

#include "Vst2EntryGuard.h"
#include "../editor/WindowAtoms.h"

extern "C" Vst2::AEffect* vantrelFrameworkVstEntry (vst2entry::HostCallback host);

#if defined(_WIN32)
 #define VANTREL_VST2_ENTRY extern "C" __declspec (dllexport)
#else
 #define VANTREL_VST2_ENTRY extern "C" __attribute__ ((visibility ("default")))
#endif

VANTREL_VST2_ENTRY Vst2::AEffect* VSTPluginMain (vst2entry::HostCallback host)
{
    ensureWindowAtomsExist();
    return vst2entry::open (host, &vantrelFrameworkVstEntry);
}

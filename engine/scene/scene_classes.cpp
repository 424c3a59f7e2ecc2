#include "engine/scene/scene_classes.h"

#include "engine/scene/color_correct_filter.h"
#include "engine/scene/image_plane_filter.h"
#include "engine/scene/tone_map_control.h"

void registerSceneClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    registerClass<uFilter>("uFilter", &cUnit::sDTI, DvDTI::kFlagNotCreatable);
    // The depth-of-field and TV-noise filters: not built yet.
    registerClass<uImagePlaneFilter>("uImagePlaneFilter", &uFilter::sDTI);
    // The cross-fade, noise, blur, haze, fish-eye and colour-fog filters: not built yet.
    registerClass<uColorCorrectFilter::Corrector>("uColorCorrectFilter::Corrector", &DvObject::sDTI);
    registerClass<uColorCorrectFilter>("uColorCorrectFilter", &uFilter::sDTI);
    // The light-scattering and bloom filters: not built yet.
    registerClass<uToneMapControl>("uToneMapControl", &uFilter::sDTI);
    // The other filters and the multi-filters: not built yet.
}

// This list follows the engine's fixed class registration order; keep each class at its place.
#include "engine/navigation/navigation_classes.h"

#include "engine/app/resource/resource.h"
#include "engine/core/classes/object.h"
#include "engine/navigation/waypoint_graph.h"

void registerNavigationClasses() {
    static bool registered = false;
    if (registered)
        return;
    registered = true;

    registerClass<rAIWayPointGraph::Node>("rAIWayPointGraph::Node", &DvObject::sDTI);
    registerClass<rAIWayPointGraph::Link>("rAIWayPointGraph::Link", &DvObject::sDTI);
    registerClass<rAIWayPointGraph::NodeGraph>("rAIWayPointGraph::NodeGraph", &DvObject::sDTI);
    registerClass<rAIWayPointGraph>("rAIWayPointGraph", &cResource::sDTI);
}

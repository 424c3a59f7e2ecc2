/*
 * Finds classes by name and resources by class and name, either among those the manager already
 * has or, failing that, by loading the file.
 */
#include "engine/effect/resource/resource_by_name.h"

#include "engine/app/resource/resource_manager.h"
#include "engine/core/stream/path.h"
#include "engine/core/text/dv_string.h"

DvDTI* findResourceClass(const char* className) {
    return DvDTI::findByName(className, &DvObject::sDTI);
}

cResource* lookUpResourceByName(DvDTI* dti, const char* name) {
    sResource* manager = sResource::mpInstance;
    if (!manager || !dti || !name || !*name)
        return nullptr;
    return manager->create(dti, name, ResourceLoadFlag::LookUpOnly);
}

cResource* loadResourceByName(DvDTI* dti, const char* name) {
    sResource* manager = sResource::mpInstance;
    if (!manager || !dti || !name || !*name)
        return nullptr;
    // A resource already held is returned without touching the disk.
    if (cResource* loaded = lookUpResourceByName(dti, name))
        return loaded;
    DvString path;
    manager->buildFilePath(path, dti, name);
    // Checking the file first means a missing one gives null without a load being started.
    if (path.empty() || !fileExists(path.text()))
        return nullptr;
    return manager->create(dti, name, ResourceLoadFlag::LoadNow);
}

#pragma once

// Whether a resource can be asked for without the loader failing fatally on a missing file.

class DvDTI;
class sResource;

// True when the resource of class `type` at `path` is live already (an archive brought it) or its
// file is there.
bool resourceAvailable(sResource& resources, DvDTI* type, const char* path);

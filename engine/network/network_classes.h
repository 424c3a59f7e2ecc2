#pragma once

// The network library's classes in the engine's fixed order, in two runs. Calls after the first of
// each do nothing. Start-up thread only, after the core's early classes.

// The network system with its user contexts and the storage unit; the session layer's classes (the
// session, the block pool, buffers and queues, callback, channel protocols, routes, tag checker,
// remote calls, session database and driver, session listener, members, record views and search
// filter views so far).
void registerNetworkClasses();
// The value classes: DvNetObject, DvNetServiceError, DvNetUniqueId.
void registerNetworkValueClasses();

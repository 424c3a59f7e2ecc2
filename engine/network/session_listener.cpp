/*
 * Supplies the class definition of SessionListener, whose events have empty bodies.
 */
#include "engine/network/session_listener.h"

namespace nNetwork {

DV_DEFINE_CLASS(SessionListener)

} // namespace nNetwork

#include "physics/physics.h"

// This build of the physics library takes no assertion hook. Every input it
// would assert on is checked before it sees it and reported whether debugging
// or not, so there is nothing to install.
void Physics_InstallAssertHook() {}
